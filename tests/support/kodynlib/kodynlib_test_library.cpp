// A tiny shared library for the dynamic loading tests to load and search.
extern "C" __attribute__((visibility("default"))) int kodynlibTestAnswer() { return 42; }
