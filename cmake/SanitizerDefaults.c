/* Linked into every program of a sanitizer build (BOARDTOOLS_SANITIZE). The font set-up of
 * the windowing toolkit's system libraries keeps a cache it never frees, and on a real (or
 * virtual) X display its desktop-bus library keeps a buffer; neither is a leak of ours, and
 * they must not fail the window tests or the headless demo. */
const char* __lsan_default_suppressions(void);
const char* __lsan_default_suppressions(void)
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
