// A shared library that is no in-process server: it exports nothing CreateOleObject looks for.
extern "C" __attribute__((visibility("default"))) int QwNotAServer() { return 1; }
