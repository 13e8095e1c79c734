/*
 * Runs the diagnostic wizard modally with the pages chosen by a bit mask and keeps the
 * program-wide sheet pointer. Run marks itself as that sheet for the length of PropertySheetA, so
 * the sheet callback can record the sheet's window. While that window is set, pages can change the
 * wizard's buttons and caption through SetWizardButtons and SetTitle.
 */
#include "wizard_sheet.h"

#include "resource_ids.h"
#include "ui_text.h"

#include <ovx/settings/module_state.h>

namespace ovxdiag {
namespace {

DiagWizardSheet* programSheet = nullptr;

}  // namespace

DiagWizardSheet* TheWizardSheet() { return programSheet; }
void SetTheWizardSheet(DiagWizardSheet* sheet) { programSheet = sheet; }

int CALLBACK DiagWizardSheet::SheetCallback(HWND sheet, UINT message, LPARAM) {
    // The callback gets no pointer to the object, so it reaches the running sheet through
    // programSheet. It returns 0 for every message.
    if (message == PSCB_INITIALIZED && programSheet) programSheet->window_ = sheet;
    return 0;
}

INT_PTR DiagWizardSheet::Run(HWND owner, unsigned pageMask) {
    WizardPage* const pages[] = {&computer_, &configuration_, &acquisition_, &usbHardware_, &report_};
    std::vector<PROPSHEETPAGEA> records;
    // Bit i selects pages[i]. For example, a mask of 253 lacks bit 2 and shows the computer,
    // acquisition, USB hardware and report pages, while bits above 16 select nothing.
    for (std::size_t i = 0; i < sizeof pages / sizeof pages[0]; ++i)
        if (pageMask & (1u << i)) records.push_back(pages[i]->Describe());
    // A mask that selects no page shows no sheet.
    if (records.empty()) return -1;
    const std::string caption = UiString(IDS_TITLE, "Check your OVX system configuration");
    PROPSHEETHEADERA header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_WIZARD | PSH_USECALLBACK;
    header.hwndParent = owner;
    header.hInstance = ovx::settings::CurrentResourceHandle();
    header.pszCaption = caption.c_str();
    header.nPages = static_cast<UINT>(records.size());
    header.ppsp = records.data();
    header.pfnCallback = SheetCallback;
    // The sheet that ran before is restored afterwards, so a run started inside another leaves the
    // outer one reachable again.
    DiagWizardSheet* previous = programSheet;
    programSheet = this;
    const INT_PTR result = PropertySheetA(&header);
    programSheet = previous;
    // Once the sheet has ended, SetWizardButtons and SetTitle do nothing.
    window_ = nullptr;
    return result;
}

void DiagWizardSheet::SetWizardButtons(DWORD buttons) const {
    if (window_) SendMessageA(window_, PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(buttons));
}

void DiagWizardSheet::SetTitle(const std::string& title) const {
    if (window_) SetWindowTextA(window_, title.c_str());
}

}  // namespace ovxdiag
