#pragma once
// The editor's second page: a grid series of horizontal and vertical boxes
// by columns and rows, each group of one mouth area, one group on top of
// the other. It reads a grid back from the working copy when it opens.

#include "viewset/series_page.h"

namespace ovxxray {

class GridSeriesPage : public SeriesPage {
public:
    GridSeriesPage(LateBound workingCopy, bool mirrored);

protected:
    BOOL OnInitDialog() override;
    bool Rebuild() override;
    bool IsLayoutChange(int control, int code) const override;
    bool ShowPopup(const HELPINFO& help) override;

private:
    // The counts, type and first orientation of the working copy's grid.
    void ReadGrid();

    int horizontalColumns_ = 0;
    int horizontalRows_ = 0;
    int verticalColumns_ = 0;
    int verticalRows_ = 0;
};

}  // namespace ovxxray
