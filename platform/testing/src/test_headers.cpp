// The program that owns the test programs' shared precompiled header; it
// runs no tests.
int main() { return 0; }
