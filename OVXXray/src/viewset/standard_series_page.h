#pragma once
// The editor's first page: a standard intra-oral series, given as how many
// films each of the eight mouth areas gets and which way the anterior
// (center) and bitewing films are turned, laid out like a full-mouth
// series: maxillary areas on top, bitewings in the middle, mandibular areas
// below, the patient's right on the viewer's left.

#include "viewset/series_page.h"

#include <cstdint>

namespace ovxxray {

class StandardSeriesPage : public SeriesPage {
public:
    // Counts the working copy's boxes per area and orientation.
    StandardSeriesPage(LateBound workingCopy, bool mirrored);

    // An edge that keeps an area clear of two others (edges a and b, 0 for
    // an empty area): 10 units before the nearer one when that is before
    // c, else c; never below `floor`.
    virtual int LimitBefore(int a, int b, int c, int floor);
    // Likewise 10 units after the farther one; never above `ceiling`.
    virtual int LimitAfter(int a, int b, int c, int ceiling);

protected:
    BOOL OnInitDialog() override;
    bool Rebuild() override;
    bool IsLayoutChange(int control, int code) const override;
    bool ShowPopup(const HELPINFO& help) override;

    // The layout, from the counts (horizontal H and vertical V per area).
    virtual void ResetLayout();
    virtual void BuildLayout();
    // Area t's boxes placed within its rectangle: ah and av are 0 (start),
    // 1 (centre) or 2 (end) across and down.
    virtual void BuildArea(int t, int ah, int av);
    // The whole layout moved to the middle of the usable screen.
    virtual void CentreLayout();

private:
    struct Area {
        std::int32_t left, top, right, bottom;
    };
    static constexpr int kAreas = 9;  // index = mouth area; 0 is unused

    void ExchangePositions(int first, int second);
    bool HasBoxes(int t) const { return horizontal_[t] + vertical_[t] > 0; }

    // The edits' values as last taken, in area order (index 0 unused).
    unsigned values_[kAreas] = {};
    Area areas_[kAreas] = {};
    std::int16_t maxima_[kAreas] = {};
    std::int16_t horizontal_[kAreas] = {};
    std::int16_t vertical_[kAreas] = {};
    std::int16_t itemCounter_ = 0;
};

}  // namespace ovxxray
