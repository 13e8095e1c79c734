#pragma once
// The three check pages whose own checks come later. Each already behaves as
// a check page (rows, list, summary, buttons, report); the computer page
// checks the operating system (the detection it shares with the Check
// button) and ends the report run when the wizard is cancelled.

#include "check_page.h"

namespace ovxdiag {

class ComputerPage final : public CheckPage {
public:
    ComputerPage();

protected:
    void RunChecks() override;
    void OnCancel() override;
};

class ConfigurationPage final : public CheckPage {
public:
    ConfigurationPage();

protected:
    void RunChecks() override {}
};

class AcquisitionPage final : public CheckPage {
public:
    AcquisitionPage();

protected:
    void RunChecks() override {}
};

}  // namespace ovxdiag
