// hostdecls: writes the declarations that Pascal, VBA and Python hosts need,
// from the entry table of velmor.h itself (names, forms, stack bytes, and the
// C parameter and result types the header gives each entry).
//
//   hostdecls DIR           writes DIR/velmor.pas, DIR/velmor.bas, DIR/velmor.py
//   hostdecls --check DIR   exit status 1 when any of them differs from what
//                           the table gives now
//
// Built with _WIN64 defined (hostdecls_x64), it reads the header's 64-bit
// parameter lists instead; its --check holds them to the same files.
//
// The C parameter lists are translated, not restated: in the register
// convention the integer and address arguments keep their registers in
// order, and the stack arguments, which a C stdcall declaration lists from the
// lowest address up, are listed from the highest address down, the order in
// which Pascal pushes them.
#if !defined(_WIN32) && !defined(__stdcall)
#define __stdcall  // only the table is used here; nothing is called
#endif
#include "velmor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

#define HOSTDECLS_TEXT(...) #__VA_ARGS__
#define HOSTDECLS_EXPANDED_TEXT(...) HOSTDECLS_TEXT(__VA_ARGS__)

struct Row {
    int ordinal;
    const char *name;
    const char *form;  // "REG" or "STD"
    int stack_bytes;
    const char *c_params;  // "(int32_t channel, double value)"
    const char *c_result;  // "double"
    const char *failure;   // "absent", "address", "hundredths", "empty" or "never"
};

#define HOSTDECLS_ROW(ordinal, name, form, args, stack, result, failure)                         \
    {ordinal, #name, #form, stack, HOSTDECLS_EXPANDED_TEXT(VELMOR_PARAMS(form, args)), \
     HOSTDECLS_EXPANDED_TEXT(VELMOR_RESULT_##result), #failure},
const Row rows[] = {VELMOR_ENTRIES(HOSTDECLS_ROW)};
#undef HOSTDECLS_ROW

// Each C type of the header in the other languages.  VBA's LongPtr is Long
// before VBA7.
struct Type {
    const char *c;
    int stack_bytes;
    bool floating;  // travels on the stack in the register convention too
    const char *pascal;
    const char *vba;
    const char *ctypes;
};

const Type types[] = {
    {"int32_t", 4, false, "LongInt", "Long", "ctypes.c_int32"},
    {"double", 8, true, "Double", "Double", "ctypes.c_double"},
    {"float", 4, true, "Single", "Single", "ctypes.c_float"},
    {"const double *", 4, false, "PDouble", "LongPtr", "ctypes.POINTER(ctypes.c_double)"},
    {"const char *", 4, false, "PAnsiChar", "LongPtr", "ctypes.c_char_p"},
};

[[noreturn]] void fail(const std::string &message)
{
    std::cerr << "hostdecls: " << message << "\n";
    std::exit(2);
}

std::string trimmed(const std::string &s)
{
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

const Type &type_named(const std::string &c, const Row &row)
{
    for (const Type &type : types)
        if (c == type.c)
            return type;
    fail(std::string(row.name) + ": no translation for the C type '" + c + "'");
}

struct Param {
    std::string name;
    const Type *type;
};

// The parameters of a C declaration, in its order.
std::vector<Param> c_params(const Row &row)
{
    std::string list = row.c_params;
    if (list.size() < 2 || list.front() != '(' || list.back() != ')')
        fail(std::string(row.name) + ": unexpected parameter list " + list);
    list = list.substr(1, list.size() - 2);
    std::vector<Param> params;
    if (trimmed(list) == "void")
        return params;
    std::stringstream pieces(list);
    std::string piece;
    while (std::getline(pieces, piece, ',')) {
        piece = trimmed(piece);
        const auto split = piece.find_last_of(" *");
        if (split == std::string::npos)
            fail(std::string(row.name) + ": unnamed parameter in " + row.c_params);
        params.push_back({piece.substr(split + 1), &type_named(trimmed(piece.substr(0, split + 1)), row)});
    }
    return params;
}

bool is_register_form(const Row &row)
{
    return std::strcmp(row.form, "REG") == 0;
}

// The parameters in the order a Pascal declaration of the entry's convention
// needs, and which of them travel on the stack.
struct Signature {
    std::vector<Param> params;
    std::vector<Param> stack;  // in Pascal order
    int stack_bytes = 0;
};

// Built with _WIN64 defined, this reads the header's 64-bit parameter lists,
// which are in the order of declaration, and must write the very same files.
#if defined(_WIN64)
const bool x64_lists = true;
#else
const bool x64_lists = false;
#endif

Signature signature(const Row &row)
{
    const std::vector<Param> c = c_params(row);
    Signature s;
    if (!is_register_form(row)) {
        s.params = s.stack = c;
    } else if (x64_lists) {
        s.params = c;
        std::size_t in_registers = 0;
        for (const Param &p : c)
            if (p.type->floating || ++in_registers > 3)
                s.stack.push_back(p);
    } else {
        // regparm(3): the first three integer and address arguments in EAX,
        // EDX, ECX; the rest on the stack, which C lists lowest address first.
        std::vector<Param> in_registers, on_stack;
        for (const Param &p : c)
            (!p.type->floating && in_registers.size() < 3 ? in_registers : on_stack).push_back(p);
        s.params = in_registers;
        s.params.insert(s.params.end(), on_stack.rbegin(), on_stack.rend());
        s.stack.assign(on_stack.rbegin(), on_stack.rend());
    }
    for (const Param &p : s.stack)
        s.stack_bytes += p.type->stack_bytes;
    return s;
}

const Type &result_type(const Row &row)
{
    return type_named(trimmed(row.c_result), row);
}

// How an entry fails: in words, with the names of the constants that hold
// the values ($A stands for the absent value's, $H for the hundredths'), and
// as a Python value.
struct Failure {
    const char *kind;  // the table's failure column
    const char *note;
    const char *python;
};

const Failure failures[] = {
    {"absent", "fails with $A", "ABSENT"},
    {"address", "fails with the address of $A", "ABSENT"},
    {"hundredths", "fails with $H on channel 0, $A on other channels", "ABSENT_HUNDREDTHS"},
    {"empty", "fails with the empty text", "b\"\""},
    {"never", "cannot fail", "None"},
};

const Failure &failure_of(const Row &row)
{
    for (const Failure &failure : failures)
        if (std::strcmp(failure.kind, row.failure) == 0)
            return failure;
    fail(std::string(row.name) + ": no words for the failure '" + row.failure + "'");
}

std::string failure_note(const Row &row, const std::string &absent, const std::string &hundredths)
{
    std::string note;
    for (const char *c = failure_of(row).note; *c; ++c) {
        if (*c == '$' && c[1] == 'A')
            note += absent, ++c;
        else if (*c == '$' && c[1] == 'H')
            note += hundredths, ++c;
        else
            note += *c;
    }
    return note;
}

const char *const generated_note = "Generated by packaging/hostdecls/hostdecls.cpp from the entry table in velmor.h: do not edit.";

// Pascal (Delphi and Free Pascal).

std::string pascal_params(const Signature &s)
{
    std::string out;
    for (const Param &p : s.params)
        out += (out.empty() ? "" : "; ") + p.name + ": " + p.type->pascal;
    return out.empty() ? "" : "(" + out + ")";
}

// The unit's opening comment, what it demands of the compiler, its constants.
void pascal_opening(std::ostream &o)
{
    o << "{ velmor.pas - the entries of velmor_1.dll and velmor_2.dll for Delphi and\n"
         "  Free Pascal hosts, 32-bit (i386-win32) and 64-bit (x86_64-win64).\n"
         "  " << generated_note << "\n"
         "\n"
         "  VelmorLoad loads a library by file name and finds every entry; each\n"
         "  field of TVelmor is then called like a function:\n"
         "\n"
         "    if VelmorLoad('velmor_1.dll', Meter) then\n"
         "      WriteLn(Meter.ead(0):0:2, ' ', Meter.nead(0));\n"
         "\n"
         "  A program loads the library of its own width: the 32-bit velmor_1.dll\n"
         "  into a 32-bit program, the 64-bit one into a 64-bit program.\n"
         "\n"
         "  In 32-bit programs every entry carries its own convention.  register is\n"
         "  Delphi's default: integer and address arguments in EAX, EDX, ECX,\n"
         "  floating-point arguments on the stack, pushed in order of declaration.\n"
         "  stdcall is for the std... forms.  In 64-bit programs both words mean\n"
         "  the one x64 convention, which is how the 64-bit library exports every\n"
         "  entry: the same declarations serve both widths.\n"
         "\n"
         "  Each field says how its entry fails: with VELMOR_ABSENT (-777, or\n"
         "  -777.0), with VELMOR_ABSENT_HUNDREDTHS (-77700: ea and stdea of a failed\n"
         "  pH reading, channel 0, counted in hundredths) or with the empty text.\n"
         "  A text result is a zero-terminated Windows-1252 text owned by the\n"
         "  library, never nil, valid while it is loaded: never free or write it.\n"
         "  pead and psad return the address of a library-owned double, valid until\n"
         "  the next call of the same entry.  The entries raise no floating-point\n"
         "  exception and keep the control word and MXCSR, also with Delphi's\n"
         "  unmasked settings. }\n"
         "unit velmor;\n"
         "\n"
         "{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}\n"
         "{$IF NOT (DEFINED(CPU386) OR DEFINED(CPUI386) OR DEFINED(CPUX86_64) OR DEFINED(CPUX64))}\n"
         "  {$MESSAGE ERROR 'velmor_1.dll and velmor_2.dll exist for x86 and x86-64 Windows only'}\n"
         "{$IFEND}\n"
         "\n"
         "interface\n"
         "\n"
         "const\n"
         "  VELMOR_ABSENT = " << VELMOR_ABSENT << ";\n"
         "  VELMOR_ABSENT_HUNDREDTHS = " << VELMOR_ABSENT_HUNDREDTHS << ";\n"
         "\n"
         "type\n";
}

// Each entry's function type, the record of them all, and the interface's
// two procedures; then the start of the implementation.
void pascal_interface(std::ostream &o)
{
    for (const Row &row : rows) {
        const Signature s = signature(row);
        o << "  " << row.name << "_fn = function" << pascal_params(s) << ": " << result_type(row).pascal << "; "
          << (is_register_form(row) ? "register" : "stdcall") << ";\n";
    }
    o << "\n"
         "  TVelmor = record\n"
         "    Module: THandle;\n";
    for (const Row &row : rows)
        o << "    " << row.name << ": " << row.name << "_fn;  { ordinal " << row.ordinal << "; "
          << failure_note(row, "VELMOR_ABSENT", "VELMOR_ABSENT_HUNDREDTHS") << " }\n";
    o << "  end;\n"
         "\n"
         "{ Loads the library FileName and finds all its entries.  False, with the\n"
         "  library unloaded again, when it cannot be loaded or lacks an entry. }\n"
         "function VelmorLoad(const FileName: AnsiString; out Driver: TVelmor): Boolean;\n"
         "procedure VelmorFree(var Driver: TVelmor);\n"
         "\n"
         "implementation\n"
         "\n"
         "{ The stack bytes each entry of the 32-bit library removes, as the entry\n"
         "  table states them: the declarations must take exactly that much stack.\n"
         "  The declarations are the same at both widths, so both check it. }\n";
}

// One compile-time check a row: the declaration takes the stack bytes the
// 32-bit entry removes.
void pascal_stack_checks(std::ostream &o)
{
    for (const Row &row : rows) {
        const Signature s = signature(row);
        std::string sizes;
        for (const Param &p : s.stack)
            sizes += (sizes.empty() ? "" : " + ") + std::string("SizeOf(") + p.type->pascal + ")";
        if (sizes.empty())
            sizes = "0";
        o << "{$IF " << sizes << " <> " << row.stack_bytes << "}{$MESSAGE ERROR '" << row.name
          << ": the declaration does not take the " << row.stack_bytes << " stack bytes the entry removes'}{$IFEND}\n";
    }
}

// VelmorLoad and VelmorFree.
void pascal_loader(std::ostream &o)
{
    o << "\n"
         "function LoadLibraryA(FileName: PAnsiChar): THandle; stdcall; external 'kernel32.dll';\n"
         "function GetProcAddress(Module: THandle; Name: PAnsiChar): Pointer; stdcall; external 'kernel32.dll';\n"
         "function FreeLibrary(Module: THandle): LongBool; stdcall; external 'kernel32.dll';\n"
         "\n"
         "function Entry(Module: THandle; Name: PAnsiChar; var Missing: Boolean): Pointer;\n"
         "begin\n"
         "  Result := GetProcAddress(Module, Name);\n"
         "  if Result = nil then\n"
         "    Missing := True;\n"
         "end;\n"
         "\n"
         "function VelmorLoad(const FileName: AnsiString; out Driver: TVelmor): Boolean;\n"
         "var\n"
         "  Missing: Boolean;\n"
         "begin\n"
         "  FillChar(Driver, SizeOf(Driver), 0);\n"
         "  Driver.Module := LoadLibraryA(PAnsiChar(FileName));\n"
         "  if Driver.Module = 0 then\n"
         "  begin\n"
         "    Result := False;\n"
         "    Exit;\n"
         "  end;\n"
         "  Missing := False;\n";
    for (const Row &row : rows)
        o << "  @Driver." << row.name << " := Entry(Driver.Module, '" << row.name << "', Missing);\n";
    o << "  if Missing then\n"
         "    VelmorFree(Driver);\n"
         "  Result := not Missing;\n"
         "end;\n"
         "\n"
         "procedure VelmorFree(var Driver: TVelmor);\n"
         "begin\n"
         "  if Driver.Module <> 0 then\n"
         "    FreeLibrary(Driver.Module);\n"
         "  FillChar(Driver, SizeOf(Driver), 0);\n"
         "end;\n"
         "\n"
         "end.\n";
}

std::string pascal_unit()
{
    std::ostringstream o;
    pascal_opening(o);
    pascal_interface(o);
    pascal_stack_checks(o);
    pascal_loader(o);
    return o.str();
}

// VBA: Declare statements for the stdcall forms, CRLF line ends for the
// editor's Import.

std::string vba_declare(const Row &row, bool vba7)
{
    const Signature s = signature(row);
    auto vba_type = [vba7](const Type &type) {
        const std::string name = type.vba;
        return !vba7 && name == "LongPtr" ? std::string("Long") : name;
    };
    std::string params;
    for (const Param &p : s.params)
        params += (params.empty() ? "" : ", ") + std::string("ByVal ") + p.name + " As " + vba_type(*p.type);
    std::string line = std::string("Public Declare ") + (vba7 ? "PtrSafe " : "") + "Function " + row.name +
                       " Lib \"velmor_1.dll\" (" + params + ") As " + vba_type(result_type(row));
    return line;
}

// The module's opening comment and its constants.
void vba_opening(std::ostream &o)
{
    o << "Attribute VB_Name = \"velmor\"\n"
         "' velmor.bas - the stdcall entries of velmor_1.dll for VBA (Excel, Access, ...),\n"
         "' in 32-bit and 64-bit Office.\n"
         "' " << generated_note << "\n"
         "'\n"
         "' Import it in the VBA editor (File > Import File).  Windows must find\n"
         "' velmor_1.dll of your Office's width: the 32-bit file for 32-bit Office,\n"
         "' the 64-bit file for 64-bit Office (whatever the width of Windows).  Put\n"
         "' it in a folder on the PATH, or write its full path after Lib.  For the\n"
         "' meter on COM2, replace velmor_1.dll by velmor_2.dll.\n"
         "'\n"
         "'     Dim ph As Double: ph = stdead(0)\n"
         "'     If ph = VELMOR_ABSENT Then Debug.Print \"no reading\" Else Debug.Print ph\n"
         "'\n"
         "' Each declaration says how its entry fails: with VELMOR_ABSENT (-777),\n"
         "' with VELMOR_ABSENT_HUNDREDTHS (-77700: stdea of a failed pH reading,\n"
         "' channel 0, counted in hundredths) or with the empty text.  Texts come\n"
         "' back as addresses: VelmorText turns one into a String (through the\n"
         "' system's ANSI code page; the library's texts are Windows-1252).\n"
         "'\n"
         "' Under VBA7 (Office 2010 and later) the declarations are PtrSafe and\n"
         "' addresses are LongPtr, so the module compiles and calls right in 32-bit\n"
         "' and 64-bit Office alike; older Office takes the declarations after #Else.\n"
         "' The register-convention entries (ead, titre, ...) cannot be declared in\n"
         "' 32-bit VBA and are left out: their std... forms do the same.\n"
         "Option Explicit\n"
         "\n"
         "Public Const VELMOR_ABSENT As Long = " << VELMOR_ABSENT << "\n"
         "Public Const VELMOR_ABSENT_HUNDREDTHS As Long = " << VELMOR_ABSENT_HUNDREDTHS << "\n"
         "\n";
}

// The stdcall entries declared twice, for VBA7 and for older Office, with
// the two kernel32 calls VelmorText needs.
void vba_declarations(std::ostream &o)
{
    for (const bool vba7 : {true, false}) {
        o << (vba7 ? "#If VBA7 Then\n" : "#Else\n");
        for (const Row &row : rows)
            if (!is_register_form(row))
                o << vba_declare(row, vba7) << "  ' removes " << row.stack_bytes << " stack bytes (32-bit); "
                  << failure_note(row, "VELMOR_ABSENT", "VELMOR_ABSENT_HUNDREDTHS") << "\n";
        const char *ptr = vba7 ? "LongPtr" : "Long";
        const char *safe = vba7 ? "PtrSafe " : "";
        o << "Private Declare " << safe << "Function lstrlenA Lib \"kernel32\" (ByVal address As " << ptr
          << ") As Long\n"
          << "Private Declare " << safe << "Sub RtlMoveMemory Lib \"kernel32\" (ByVal destination As String, ByVal source As "
          << ptr << ", ByVal size As Long)\n";
    }
}

// VelmorText: the text at an address an entry returned.
void vba_text_function(std::ostream &o)
{
    o << "#End If\n"
         "\n"
         "' The text at an address that an entry returned.\n"
         "#If VBA7 Then\n"
         "Public Function VelmorText(ByVal address As LongPtr) As String\n"
         "#Else\n"
         "Public Function VelmorText(ByVal address As Long) As String\n"
         "#End If\n"
         "    Dim text As String\n"
         "    Dim size As Long\n"
         "    size = lstrlenA(address)\n"
         "    text = String$(size, vbNullChar)\n"
         "    If size > 0 Then RtlMoveMemory text, address, size\n"
         "    VelmorText = text\n"
         "End Function\n";
}

std::string vba_module()
{
    std::ostringstream o;
    vba_opening(o);
    vba_declarations(o);
    vba_text_function(o);
    // The VBA editor imports a module with Windows line ends.
    std::string lf = o.str(), crlf;
    for (const char c : lf) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return crlf;
}

// Python ctypes: the stdcall forms in a 32-bit interpreter, every entry in a
// 64-bit one.

std::string python_entry(const Row &row)
{
    const Signature s = signature(row);
    std::string args;
    for (const Param &p : s.params)
        args += (args.empty() ? "" : ", ") + std::string(p.type->ctypes);
    if (s.params.size() == 1)
        args += ",";
    std::ostringstream o;
    o << "    \"" << row.name << "\": (" << result_type(row).ctypes << ", (" << args << "), " << row.stack_bytes
      << "),\n";
    return o.str();
}

// The module's docstring and its constants, up to its first table's opening.
void python_opening(std::ostream &o)
{
    o << "\"\"\"The entries of velmor_1.dll and velmor_2.dll for Python's ctypes.\n"
         "\n"
         << generated_note << "\n"
         "\n"
         "For Python on Windows, 32-bit or 64-bit; the library must be of the same\n"
         "width as the interpreter:\n"
         "\n"
         "    import velmor\n"
         "    meter = velmor.load(\"velmor_1.dll\")\n"
         "    ph = meter.stdead(0)\n"
         "    unit = meter.stdnead(0).decode(\"cp1252\")\n"
         "    print(\"no reading\" if ph == velmor.ABSENT else \"%.2f %s\" % (ph, unit))\n"
         "\n"
         "load() types every entry it can call.  A 32-bit interpreter calls the\n"
         "stdcall entries (STDCALL_ENTRIES) through WinDLL; the register-convention\n"
         "entries (REGISTER_ENTRIES: ead, titre, ...) pass arguments in registers,\n"
         "which ctypes cannot do there, so load() leaves them alone: use their std...\n"
         "forms.  A 64-bit interpreter has one convention, and load() types all the\n"
         "entries of both tables.\n"
         "\n"
         "FAILURES gives what each entry returns when it fails: ABSENT (-777, or\n"
         "-777.0; pead and psad point to it), ABSENT_HUNDREDTHS (-77700: ea and\n"
         "stdea of a failed pH reading, channel 0, counted in hundredths; ABSENT for\n"
         "the other channels), the empty text b\"\", or None for entries that cannot\n"
         "fail.  Texts come back as bytes in Windows-1252.\n"
         "\"\"\"\n"
         "import ctypes\n"
         "\n"
         "ABSENT = " << VELMOR_ABSENT << "\n"
         "ABSENT_HUNDREDTHS = " << VELMOR_ABSENT_HUNDREDTHS << "\n"
         "\n"
         "# name: (result type, argument types, stack bytes the entry removes in a\n"
         "# 32-bit program)\n"
         "STDCALL_ENTRIES = {\n";
}

// The two tables of entries and what each returns when it fails.
void python_tables(std::ostream &o)
{
    for (const Row &row : rows)
        if (!is_register_form(row))
            o << python_entry(row);
    o << "}\n"
         "\n"
         "# The same for the register convention; argument types in the order of a\n"
         "# 64-bit call, the only one ctypes can make of them.\n"
         "REGISTER_ENTRIES = {\n";
    for (const Row &row : rows)
        if (is_register_form(row))
            o << python_entry(row);
    o << "}\n"
         "\n"
         "# name: what the entry returns when it fails\n"
         "FAILURES = {\n";
    for (const Row &row : rows)
        o << "    \"" << row.name << "\": " << failure_of(row).python << ",\n";
    o << "}\n";
}

// load(), which types the entries the interpreter can call.
void python_load(std::ostream &o)
{
    o << "\n"
         "\n"
         "def load(path=\"velmor_1.dll\"):\n"
         "    \"\"\"Loads the library at path and sets the types of the entries this\n"
         "    interpreter can call.  OSError when it cannot be loaded or lacks one.\"\"\"\n"
         "    if ctypes.sizeof(ctypes.c_void_p) == 8:\n"
         "        library = ctypes.CDLL(path)\n"
         "        entries = dict(STDCALL_ENTRIES, **REGISTER_ENTRIES)\n"
         "    else:\n"
         "        library = ctypes.WinDLL(path)\n"
         "        entries = STDCALL_ENTRIES\n"
         "    for name, (result, arguments, _) in entries.items():\n"
         "        try:\n"
         "            entry = getattr(library, name)\n"
         "        except AttributeError:\n"
         "            raise OSError(\"%s has no entry %s: it is not velmor_1.dll or velmor_2.dll, or an older one\"\n"
         "                          % (path, name)) from None\n"
         "        entry.restype = result\n"
         "        entry.argtypes = arguments\n"
         "    return library\n";
}

std::string python_module()
{
    std::ostringstream o;
    python_opening(o);
    python_tables(o);
    python_load(o);
    return o.str();
}

struct Output {
    const char *file;
    std::string (*make)();
};

const Output outputs[] = {
    {"velmor.pas", pascal_unit},
    {"velmor.bas", vba_module},
    {"velmor.py", python_module},
};

std::string file_contents(const std::string &path, bool &found)
{
    std::ifstream in(path, std::ios::binary);
    found = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char **argv)
{
    const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (!(argc == 2 && argv[1][0] != '-') && !check) {
        std::cerr << "usage: hostdecls DIR | hostdecls --check DIR\n";
        return 2;
    }
    const std::string dir = argv[argc - 1];
    int stale = 0;
    for (const Output &output : outputs) {
        const std::string path = dir + "/" + output.file;
        const std::string text = output.make();
        if (check) {
            bool found;
            if (file_contents(path, found) != text) {
                if (x64_lists && found)
                    std::cerr << "hostdecls: " << path << " differs from what the 64-bit parameter lists of"
                              << " velmor.h give: they and the 32-bit lists must describe the same entries\n";
                else
                    std::cerr << "hostdecls: " << path << (found ? " differs from" : " is missing for")
                              << " the entry table in velmor.h; run 'make declarations' and commit it\n";
                ++stale;
            }
            continue;
        }
        std::ofstream out(path, std::ios::binary);
        out << text;
        if (!out.flush())
            fail("cannot write " + path);
    }
    return stale ? 1 : 0;
}
