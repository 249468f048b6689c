// LeakSanitizer settings of the test programs that load the web engine, read at start-up.

// fontconfig loses a few bytes in its own initialisation, whoever calls it. The web engine's script
// engine keeps a few blocks for the process's life, and its start-up leaves two small glib blocks
// whose stack stops at g_malloc (glib has no frame pointers). None of these libraries carries frame
// pointers, so no entry can be narrower than the library or its allocator.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n"
           "leak:g_malloc\n";
}
