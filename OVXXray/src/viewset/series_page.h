#pragma once
// What the two pages of the view-set editor share: a child dialog on the
// editor's working copy that rebuilds the copy from its own controls when
// the editor asks (kRebuildLayout) and after every change the user makes,
// but only while it is the page shown, and then tells the editor
// (kLayoutChanged) so that the preview follows.

#include "ui/dialog.h"
#include "viewset/late_bound.h"

namespace ovxxray {

// Page to editor, after every rebuild of the working copy; answered with 1.
inline constexpr UINT kLayoutChanged = WM_USER + 1;
// Editor to the page it shows: rebuild now; answered with 1.
inline constexpr UINT kRebuildLayout = WM_USER + 2;

class SeriesPage : public Dialog {
public:
    SeriesPage(LateBound workingCopy, bool mirrored) : workingCopy_(std::move(workingCopy)), mirrored_(mirrored) {}

    // Made hidden over `placement` (the editor's client coordinates), just
    // behind `after` in the window order.
    bool Create(int templateId, HWND editor, const RECT& placement, HWND after);

protected:
    // Rebuilds the working copy from the page's controls; false when a
    // field was refused and nothing changed.
    virtual bool Rebuild() = 0;
    // The user changed a control: rebuild when this page is the one shown.
    void OnUserChange();
    void TellEditor() const;

    const LateBound& WorkingCopy() const { return workingCopy_; }
    bool Mirrored() const { return mirrored_; }

private:
    LateBound workingCopy_;
    bool mirrored_;
};

}  // namespace ovxxray
