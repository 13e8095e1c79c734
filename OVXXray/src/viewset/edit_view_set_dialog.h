#pragma once
// The view-set editor: a modal dialog that lays out a copy of the host's
// view set on one of two pages (a standard series or a grid series, chosen
// in a drop-down list), shows the copy live, and on OK puts the copy in
// place of the host's view set, keeping the images already taken.

#include "ui/dialog.h"
#include "viewset/late_bound.h"
#include "viewset/series_page.h"

#include <memory>
#include <string>
#include <vector>

namespace ovxxray {

class EditViewSetDialog : public Dialog {
public:
    // Makes the working copy through the data factory; Status() says
    // whether that worked.
    EditViewSetDialog(LateBound hostViewSet, bool mirrored, HWND parent);
    ~EditViewSetDialog() override;

    // S_OK, or why there is no working copy to edit.
    HRESULT Status() const { return status_; }
    // IDOK or IDCANCEL (or -1 when the dialog could not be shown).
    INT_PTR Run();

protected:
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnInitDialog();
    void CreatePages();
    void SwitchPage();
    void RefreshPreview();
    void OnOk();
    // Images of the host's items go to the first empty item of the working
    // copy at or after the same position with the same orientation.
    void TransferImages();
    void ShowMessage(UINT text, const char* fallback);

    std::string name_;
    LateBound workingCopy_;
    LateBound hostViewSet_;
    bool mirrored_;
    HWND parent_;
    HRESULT status_ = S_OK;
    // In the order of the type list's entries.
    std::vector<std::unique_ptr<SeriesPage>> pages_;
};

}  // namespace ovxxray
