// ThreadSanitizer settings for every dialog test. Qt's own libraries are not
// built with ThreadSanitizer: it cannot see the locking inside them (QMutex
// waits on futexes directly), so the memory hand-overs between Qt's own
// threads (its thread pool, used for painting) look like races to the
// allocator's interceptors. Interceptors called from such libraries are
// left unchecked; every access made by our code still is. Options given in
// TSAN_OPTIONS are added to these. Without ThreadSanitizer nothing reads it.
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
