#pragma once
// The view-set editor: a modal dialog that lays out a copy of the host's
// view set on one of two pages (a standard series or a grid series, chosen
// in a drop-down list), shows the copy live, and on OK puts the copy in
// place of the host's view set, keeping the images already taken.

#include "viewset/late_bound.h"
#include "viewset/series_page.h"

#include <ovx/platform/dialog_classes.h>
#include <ovxdata/view_set_wnd.h>

#include <memory>
#include <string>
#include <vector>

namespace ovxxray {

class EditViewSetDialog : public CDialog {
public:
    // Makes the working copy through the data factory; Status() says
    // whether that worked.
    EditViewSetDialog(LateBound hostViewSet, bool mirrored, HWND parent);
    ~EditViewSetDialog() override;

    // S_OK, or why there is no working copy to edit.
    HRESULT Status() const { return status_; }
    // IDOK or IDCANCEL (or -1 when the dialog could not be shown).
    INT_PTR DoModal() override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void CreatePreview();
    void CreatePages();
    void SwitchPage();
    void RefreshPreview();
    // Images of the host's items go to the first empty item of the working
    // copy at or after the same position with the same orientation.
    void TransferImages();
    void ShowMessage(UINT text, const char* fallback);

    std::string name_;
    // The working copy as a picture: white frames on black.
    ovxdata::CViewSetWnd preview_;
    LateBound workingCopy_;
    LateBound hostViewSet_;
    bool mirrored_;
    HRESULT status_ = S_OK;
    // In the order of the type list's entries.
    std::vector<std::unique_ptr<SeriesPage>> pages_;
};

}  // namespace ovxxray
