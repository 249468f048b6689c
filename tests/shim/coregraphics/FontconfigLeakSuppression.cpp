// fontconfig 2.14 loses 288 bytes in its own initialisation, whoever calls it; LeakSanitizer
// reads this list in the test programs that initialise it. The library carries no frame
// pointers, so the stack cannot be narrowed further than the library.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
