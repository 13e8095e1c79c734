// A module with resources and one function, loaded by the tests.
extern "C" __attribute__((visibility("default"))) int OvxSampleModuleAnswer() { return 42; }
