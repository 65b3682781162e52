// A library that loads like the printing library but offers no print entry point.
extern "C" __attribute__((visibility("default"))) int NoPrintEntry() { return 0; }
