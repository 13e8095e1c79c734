#include "viewset/series_page.h"

#include "pages/property_page.h"

namespace ovxxray {

SeriesPage::SeriesPage(UINT templateId, LateBound workingCopy, bool mirrored)
    : CDialog(templateId, nullptr, PageTemplateModule(static_cast<int>(templateId))),
      workingCopy_(std::move(workingCopy)),
      mirrored_(mirrored) {}

bool SeriesPage::Place(HWND editor, const RECT& placement, HWND after) {
    if (!Create(editor)) return false;
    SetWindowPos(m_hWnd, after, placement.left, placement.top, placement.right - placement.left,
                 placement.bottom - placement.top, SWP_NOACTIVATE | SWP_HIDEWINDOW);
    return true;
}

BOOL SeriesPage::OnCommand(WPARAM wParam, LPARAM) {
    // Both pages hold the one working copy; the hidden one must not rebuild
    // it from counts the user is not looking at.
    if (IsLayoutChange(LOWORD(wParam), HIWORD(wParam)) && m_hWnd && IsWindowVisible(m_hWnd)) Rebuild();
    return TRUE;
}

BOOL SeriesPage::OnMessage(UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case kRebuildLayout:
            Rebuild();
            *result = 1;
            return TRUE;
        case WM_HELP:
            // Elsewhere on the page the default processing hands help on to the editor.
            return lParam && ShowPopup(*reinterpret_cast<const HELPINFO*>(lParam));
        default:
            return FALSE;
    }
}

void SeriesPage::TellEditor() const { SendMessageA(GetParent(m_hWnd), kLayoutChanged, 0, 0); }

}  // namespace ovxxray
