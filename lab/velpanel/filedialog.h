// The common file dialog as the window asks for a file: one kind of file
// (its name for people and its pattern), the path in `path` (holding the
// name proposed, if any), the window as owner.  The caller adds its flags.
#ifndef FILEDIALOG_H
#define FILEDIALOG_H

#include <windows.h>
#include <commdlg.h>

#include <string>

template <size_t path_size>
OPENFILENAMEW file_dialog(HWND owner, const std::wstring &filter, wchar_t (&path)[path_size])
{
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = path;
    dialog.nMaxFile = path_size;
    return dialog;
}

// "Programs (*.exe)" and "*.exe" as the dialog's filter wants them: each
// followed by a zero, the list by another.
inline std::wstring file_filter(const std::wstring &kind, const wchar_t *pattern)
{
    return kind + L'\0' + pattern + L'\0' + L'\0';
}

#endif
