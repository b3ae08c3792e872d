/* Linked into every program of a sanitizer build (BOARDTOOLS_SANITIZE): the sanitizers'
 * run-time defaults for this code base.
 *
 * Leaks: the font set-up of the windowing toolkit's system libraries keeps a cache it never
 * frees, and on a real (or virtual) X display its desktop-bus library keeps a buffer; neither
 * is a leak of ours, and they must not fail the window tests or the headless demo.
 *
 * Threads: Qt is not built with ThreadSanitizer, so the sanitizer cannot see Qt's own locks
 * (futexes), and the memory that Qt's painting threads (its thread pool) allocate and free
 * reads to it as racing; so does the memory its X display connection's reader thread hands
 * over. Calls from Qt and the X client library into the run time are not checked; every
 * access of ours, and every lock of ours, still is. */
const char* __lsan_default_suppressions(void);
const char* __lsan_default_suppressions(void)
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

const char* __tsan_default_suppressions(void);
const char* __tsan_default_suppressions(void)
{
    return "called_from_lib:libQt6Core.so\n"
           "called_from_lib:libQt6Gui.so\n"
           "called_from_lib:libQt6Widgets.so\n"
           "called_from_lib:libQt6XcbQpa.so\n"
           "called_from_lib:libxcb.so\n";
}
