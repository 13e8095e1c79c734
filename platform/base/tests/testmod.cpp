// A tiny module for the loader's tests, loaded as "TESTMOD.DLL".

extern "C" __attribute__((visibility("default"))) int TestModAdd(int a, int b) { return a + b; }

extern "C" __attribute__((visibility("default"))) const void* TestModAddress() {
    return reinterpret_cast<const void*>(&TestModAdd);
}
