// A module that carries the benchmark's resources.
extern "C" __attribute__((visibility("default"))) int OvxBenchModuleAnswer() { return 42; }
