// ovxdemo: the system's main job on the machine root of OVX_ROOT, one step
// after another, each with a one-line summary.

#include "demo_step.h"

#include <cstdio>
#include <string>

int main() {
    int failed = 0;
    int number = 0;
    for (const DemoStep& step : AllDemoSteps()) {
        std::printf("---- %d. %s\n", ++number, step.name.c_str());
        std::fflush(stdout);
        const StepResult result = step.run();
        std::printf("[%s] %s: %s\n", result.ok ? " ok " : "FAIL", step.name.c_str(), result.summary.c_str());
        std::fflush(stdout);
        if (!result.ok) ++failed;
    }
    std::printf("%d steps, %d passed, %d failed\n", number, number - failed, failed);
    return failed == 0 ? 0 : 1;
}
