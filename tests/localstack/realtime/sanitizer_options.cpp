// Leak-checker settings of this program only, which runs GStreamer's webrtcbin.

extern "C" {

// GLib is built without frame pointers: only the slow unwinder walks through it to the
// functions that the project's suppressions name.
const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }

// GStreamer's DTLS element reads on streaming threads of its own, and OpenSSL keeps each such
// thread's error state until the thread exits, which may be after the leak check has run.
const char *__lsan_default_suppressions() { return "leak:libgstdtls.so\n"; }
}
