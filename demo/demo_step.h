#pragma once
// One step of the demonstration: it does one thing the system does and
// answers with a one-line summary. Steps run in order; a failed step is
// reported and the demonstration goes on with the next.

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

// Every step, in order; each area appends its own.
std::vector<DemoStep> AllDemoSteps();

// The steps of the areas.
void AddSettingsSteps(std::vector<DemoStep>& steps);
