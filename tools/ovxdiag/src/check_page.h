#pragma once
// The common part of the wizard's check pages: on each activation the page
// sets every row to error (or OK), empties its check list and runs its
// checks; each check's line goes to the report while the page's dialog is
// new (so once per run of the wizard), warnings and errors also to the
// list, counted; a summary with the counts closes the list. Each row's
// status is drawn as a 16 x 16 image beside it.

#include "wizard_page.h"

#include <string>
#include <vector>

namespace ovxdiag {

enum RowStatus : int { kRowOk = 0, kRowWarning = 1, kRowError = 2 };

// Page states common to every page (pages add their own above these).
enum PageState : int { kPageCreated = 0, kPageLeft = 1, kPageChecked = 2 };

// The page states in which a check's line goes to the report, as a mask of
// 1 << state; kPageRule: whenever the page's Reporting() says so.
inline constexpr unsigned ReportIn(int state) { return 1u << state; }
inline constexpr unsigned kPageRule = 0;
inline constexpr unsigned kReportWhenNew = ReportIn(kPageCreated);

// Lines wider than this are continued in a check list.
inline constexpr std::size_t kCheckListWidth = 110;

class CheckPage : public WizardPage {
public:
    struct Layout {
        const char* templateName;
        int rows;               // check rows, anchored at 1038..1043, 1161, 1162
        unsigned summaryId;     // "... page - %d error(s), %d warning(s)"
        const char* summaryFallback;
        DWORD buttons;          // PSWIZB_ flags set on activation
        RowStatus startStatus;  // what every row is before the checks
        const int* anchors = nullptr;  // the rows' own anchors; null: 1038..1043, 1161, 1162
    };
    explicit CheckPage(const Layout& layout);
    ~CheckPage() override;

    int State() const { return state_; }
    RowStatus StatusOf(int row) const { return rows_.at(static_cast<std::size_t>(row)); }

    // Adds a line to a check list, continued over several list lines when
    // it is wider than 110 characters.
    static void AddCheckLine(HWND list, const std::string& text);

protected:
    virtual void RunChecks() = 0;
    // A success: its row (none: -1) becomes OK; the line goes to the report only.
    void PassCheck(int row, const std::string& line, unsigned reportStates = kPageRule);
    // A warning or an error: its row takes the status; the line goes to the
    // list and the report, and is counted.
    void FailCheck(int row, RowStatus status, const std::string& line, unsigned reportStates = kPageRule);
    // A row's status, with no line and nothing counted.
    void SetRow(int row, RowStatus status);
    // Whether lines go to the report now (by the page's rule): while the
    // page's dialog is new.
    virtual bool Reporting() const { return state_ == kPageCreated; }

    BOOL OnInitDialog() override;
    LRESULT OnSetActive() override;
    LRESULT OnWizardBack() override;
    LRESULT OnWizardNext() override;
    void OnCancel() override;
    BOOL OnPaint() override;
    void OnDestroy() override;

    int state_ = kPageCreated;

private:
    void LoadStatusImages();
    void DeleteStatusImages();
    void Leave();
    void Report(const std::string& line, unsigned reportStates);

    Layout layout_;
    std::vector<RowStatus> rows_;
    HBITMAP okImage_ = nullptr;
    HBITMAP warningImage_ = nullptr;
    HBITMAP errorImage_ = nullptr;
    int errors_ = 0;
    int warnings_ = 0;
};

}  // namespace ovxdiag
