// Leak-checker settings of this program only, which loads GStreamer's plugins.

extern "C" {

// GLib's library constructors keep tables for the life of the process; the project's
// suppression for them matches only a full stack, which the fast unwinder cannot walk through
// GLib (built without frame pointers).
const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }

// GStreamer's DTLS element reads on streaming threads of its own, and OpenSSL keeps each such
// thread's error state until the thread exits, which may be after the leak check has run.
const char *__lsan_default_suppressions() { return "leak:libgstdtls.so\n"; }
}
