#include "demo_step.h"

#include <win/kernel.h>

// The installation (installation_steps.cpp), the acquisition step
// (acquisition_steps.cpp), the data step that keeps its image
// (data_steps.cpp) and the diagnostic wizard (diagnostic_steps.cpp).
void AddInstallationSteps(std::vector<DemoStep>& steps);
void AddAcquisitionSteps(std::vector<DemoStep>& steps);
void AddDataSteps(std::vector<DemoStep>& steps);
void AddDiagnosticSteps(std::vector<DemoStep>& steps);

std::vector<DemoStep> AllDemoSteps() {
    std::vector<DemoStep> steps;
    AddSettingsSteps(steps);
    AddInstallationSteps(steps);
    AddAcquisitionSteps(steps);
    AddDataSteps(steps);
    AddDiagnosticSteps(steps);
    return steps;
}

std::vector<DemoRole> AllDemoRoles() {
    std::vector<DemoRole> roles;
    AddSettingsRoles(roles);
    return roles;
}

int RunDemoProcess(const std::string& role) {
    // Started as the system starts its programs: by the program's Windows
    // name, which the platform maps to the built program.
    std::string commandLine = "ovxdemo.exe " + role;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const BOOL known = GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    if (process.hThread) CloseHandle(process.hThread);
    return known ? static_cast<int>(code) : -1;
}
