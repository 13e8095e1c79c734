/*
 * A hardware check page with no rows and no checks of its own, already working as a full check
 * page.
 */
#include "standin_pages.h"

#include "resource_ids.h"

namespace ovxdiag {

UsbHardwarePage::UsbHardwarePage()
    : CheckPage({"Page4UsbDlg", 0, IDS_HARDWARE_SUMMARY, "OVX Hardware page - %d error(s), %d warning(s)",
                 PSWIZB_BACK | PSWIZB_NEXT, kRowError}) {}

}  // namespace ovxdiag
