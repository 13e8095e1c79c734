#include "viewset/series_page.h"

namespace ovxxray {

bool SeriesPage::Create(int templateId, HWND editor, const RECT& placement, HWND after) {
    if (!CreateChild(templateId, editor)) return false;
    SetWindowPos(Window(), after, placement.left, placement.top, placement.right - placement.left,
                 placement.bottom - placement.top, SWP_NOACTIVATE | SWP_HIDEWINDOW);
    return true;
}

void SeriesPage::OnUserChange() {
    // Both pages hold the one working copy; the hidden one must not rebuild
    // it from counts the user is not looking at.
    if (Window() && IsWindowVisible(Window())) Rebuild();
}

void SeriesPage::TellEditor() const { SendMessageA(GetParent(Window()), kLayoutChanged, 0, 0); }

}  // namespace ovxxray
