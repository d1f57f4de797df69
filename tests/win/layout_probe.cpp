// The layout test's hook inside velpanel's process (see layout_probe.h):
// each static's words measured broken into lines at its width, each
// button's on one line, in the control's own font, as Windows draws them.
#include "layout_probe.h"

namespace {

BOOL CALLBACK measure(HWND control, LPARAM findings_parameter)
{
    auto &findings = *reinterpret_cast<ProbeFindings *>(findings_parameter);
    wchar_t type[32] = {}, words[2048] = {};
    GetClassNameW(control, type, 32);
    GetWindowTextW(control, words, 2048);
    const bool is_static = lstrcmpiW(type, L"Static") == 0;
    if ((!is_static && lstrcmpiW(type, L"Button") != 0) || words[0] == 0 || findings.count == 64)
        return TRUE;
    RECT inside;
    GetClientRect(control, &inside);
    // A button draws its words inside its edges.
    const int edges_px = is_static ? 0 : 2 * GetSystemMetrics(SM_CXEDGE) + 2;
    const bool no_prefix = is_static && (GetWindowLongW(control, GWL_STYLE) & SS_NOPREFIX) != 0;
    RECT box = {0, 0, inside.right - edges_px, 0};
    const HDC dc = GetDC(control);
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    DrawTextW(dc, words, -1, &box,
              DT_CALCRECT | DT_EXPANDTABS | (no_prefix ? DT_NOPREFIX : 0u) | (is_static ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    findings.needs[findings.count++] = {control, box.right + edges_px, box.bottom + (is_static ? 0 : edges_px)};
    return TRUE;
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK probe_hook(int code, WPARAM w, LPARAM l)
{
    const auto *call = reinterpret_cast<const CWPSTRUCT *>(l);
    if (code == HC_ACTION && call->message == RegisterWindowMessageW(probe_message)) {
        const HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, probe_mapping);
        auto *findings = static_cast<ProbeFindings *>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(ProbeFindings)));
        if (findings != nullptr) {
            findings->count = 0;
            EnumChildWindows(call->hwnd, measure, reinterpret_cast<LPARAM>(findings));
            UnmapViewOfFile(findings);
        }
        if (mapping != nullptr)
            CloseHandle(mapping);
    }
    return CallNextHookEx(nullptr, code, w, l);
}
