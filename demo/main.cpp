// ovxdemo: the system's main job on the machine root of OVX_ROOT, one step
// after another, each with a one-line summary.

#include "demo_step.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc > 1) {
        for (const DemoRole& role : AllDemoRoles())
            if (role.argument == argv[1]) return role.run();
        std::fprintf(stderr, "ovxdemo: unknown role %s\n", argv[1]);
        return 2;
    }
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
