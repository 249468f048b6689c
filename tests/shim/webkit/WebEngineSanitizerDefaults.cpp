// Sanitizer settings of the test programs that load the web engine, read by ASan and LeakSanitizer
// at start-up. The engine loads the GL driver, whose dynamic TLS crashes LeakSanitizer's
// exit-time tracer as in the window tests; the narrow mend is to leave __tls_get_addr alone.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}

// fontconfig loses a few bytes in its own initialisation, whoever calls it. The web engine's script
// engine keeps a few blocks for the process's life, and its start-up leaves two small glib blocks
// whose stack stops at g_malloc (glib has no frame pointers). None of these libraries carries frame
// pointers, so no entry can be narrower than the library or its allocator.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n"
           "leak:g_malloc\n";
}
