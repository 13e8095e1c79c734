#pragma once
// The check page whose own checks come later. It already behaves as a
// check page (rows, list, summary, buttons, report).

#include "check_page.h"

namespace ovxdiag {

class UsbHardwarePage final : public CheckPage {
public:
    UsbHardwarePage();

protected:
    void RunChecks() override {}
};

}  // namespace ovxdiag
