#include "demo_step.h"

std::vector<DemoStep> AllDemoSteps() {
    std::vector<DemoStep> steps;
    AddSettingsSteps(steps);
    return steps;
}
