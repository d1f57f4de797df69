// The entry table as plain rows, for the build alone: driver/CMakeLists.txt
// runs the compiler's preprocessor over this file (it is never compiled) and
// writes each deliverable's export list from the rows between the two
// markers, "ordinal name form arguments result;" each.
#include "velmor.h"

#define VELMOR_EXPORT_ROW(ordinal, name, form, arguments, stack, result, failure) ordinal name form arguments result;
velmor_entry_rows_begin VELMOR_ENTRIES(VELMOR_EXPORT_ROW) velmor_entry_rows_end
