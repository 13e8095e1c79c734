#pragma once
// The editor's second page: a grid series of horizontal and vertical boxes
// by columns and rows, each group of one mouth area, one group on top of
// the other. It reads a grid back from the working copy when it opens.

#include "viewset/series_page.h"

namespace ovxxray {

class GridSeriesPage : public SeriesPage {
public:
    using SeriesPage::SeriesPage;

protected:
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool Rebuild() override;

private:
    void OnInitDialog();
    // The counts, type and first orientation of the working copy's grid.
    void ReadGrid();

    int horizontalColumns_ = 0;
    int horizontalRows_ = 0;
    int verticalColumns_ = 0;
    int verticalRows_ = 0;
};

}  // namespace ovxxray
