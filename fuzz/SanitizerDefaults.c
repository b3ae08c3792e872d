/* Linked into every program of the sanitizer build (BOARDTOOLS_SANITIZE). The font set-up of
 * the windowing toolkit's system libraries keeps a cache it never frees; that is not a leak
 * of ours and must not fail the window tests. */
const char* __lsan_default_suppressions(void);
const char* __lsan_default_suppressions(void) { return "leak:libfontconfig.so\n"; }
