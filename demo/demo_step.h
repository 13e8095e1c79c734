#pragma once
// One step of the demonstration: it does one thing the system does and
// answers with a one-line summary. Steps run in order; a failed step is
// reported and the demonstration goes on with the next.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct StepResult {
    bool ok = false;
    std::string summary;
};

struct DemoStep {
    std::string name;
    std::function<StepResult()> run;
};

// A part the program plays when it starts itself as a second process, named
// by the first argument of its command line.
struct DemoRole {
    std::string argument;
    std::function<int()> run;
};

// Every step, in order, and every role; each area appends its own.
std::vector<DemoStep> AllDemoSteps();
std::vector<DemoRole> AllDemoRoles();

// Starts this program again as a second process in `role` and waits for it;
// its exit code, or -1 when it could not be started.
int RunDemoProcess(const std::string& role);

// Where the installation step puts the system and the folders the other
// steps use.
inline constexpr const char* kInstallFolder = "C:\\OVX";
inline constexpr const char* kCalibrationFolder = "C:\\OVX\\Calibration";
inline constexpr const char* kImageFolder = "C:\\OVX\\Images";

// The simulated remote of the wired exposures, as the simulator is told it.
const std::string& WiredRemote();

// The image the acquisition step took, as OVX_take_xray left it (8-bit, or
// 12-bit in 16-bit samples); empty when the step failed.
struct DemoExposure {
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0, bits = 0;
};
const DemoExposure& LastExposure();

// The steps and roles of the areas.
void AddSettingsSteps(std::vector<DemoStep>& steps);
void AddSettingsRoles(std::vector<DemoRole>& roles);
