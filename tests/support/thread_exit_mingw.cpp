// Linked into every test program of a MinGW-w64 build (tests/CMakeLists.txt). GCC 12's runtime
// there (emulated TLS with winpthreads) frees an ending thread's thread_local storage before it
// runs the thread_local destructors, so each of them runs on freed memory and corrupts the heap.
// cpp-httplib keeps such objects (a std::regex in every client thread, a std::set in every
// server thread) and the tests end those threads. Defined in the program, this registration hook
// takes the place of the runtime's and registers nothing: an ending thread leaves its few
// thread_local objects behind rather than write into freed memory. The project's own code has no
// thread_local objects.
extern "C" int __cxa_thread_atexit(void (*)(void*), void*, void*) {
    return 0;
}
