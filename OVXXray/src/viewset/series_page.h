#pragma once
// What the two pages of the view-set editor share: a child dialog on the
// editor's working copy that rebuilds the copy from its own controls when
// the editor asks (kRebuildLayout) and after every change the user makes,
// but only while it is the page shown, and then tells the editor
// (kLayoutChanged) so that the preview follows.

#include "viewset/late_bound.h"

#include <ovx/platform/dialog_classes.h>

namespace ovxxray {

// Page to editor, after every rebuild of the working copy; answered with 1.
inline constexpr UINT kLayoutChanged = WM_USER + 1;
// Editor to the page it shows: rebuild now; answered with 1.
inline constexpr UINT kRebuildLayout = WM_USER + 2;

class SeriesPage : public CDialog {
public:
    SeriesPage(UINT templateId, LateBound workingCopy, bool mirrored);

    // Made hidden over `placement` (the editor's client coordinates), just
    // behind `after` in the window order.
    bool Place(HWND editor, const RECT& placement, HWND after);

protected:
    // Rebuilds the working copy from the page's controls; false when a
    // field was refused and nothing changed.
    virtual bool Rebuild() = 0;
    // Controls whose change rebuilds the layout, and the pop-up help.
    virtual bool IsLayoutChange(int control, int code) const = 0;
    virtual bool ShowPopup(const HELPINFO& help) = 0;

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void TellEditor() const;
    HWND Item(int id) const { return GetDlgItem(id); }

    const LateBound& WorkingCopy() const { return workingCopy_; }
    bool Mirrored() const { return mirrored_; }

private:
    LateBound workingCopy_;
    bool mirrored_;
};

}  // namespace ovxxray
