// Part of the client library in a MinGW-w64 build only (steamvr/driver/CMakeLists.txt). GCC 12's
// runtime there (emulated TLS with winpthreads) frees an ending thread's thread_local storage
// before it runs the thread_local destructors, so each of them runs on freed memory and corrupts
// the heap. The HTTP library compiled into this library keeps such objects (a std::regex in
// every thread that makes a request), so every program that makes requests from a thread that
// ends would corrupt its heap.
//
// This registration hook takes the place of the runtime's and registers nothing: an ending
// thread leaves its few thread_local objects behind rather than write into freed memory. The
// linker takes it from this library's archive because the request code refers to it, before it
// reaches the C++ runtime's own, which it then leaves out. On this toolchain every thread_local
// destructor would run on freed memory, so no destructor that could run safely is lost. The
// project's own code has no thread_local objects.
extern "C" int __cxa_thread_atexit(void (*)(void*), void*, void*) {
    return 0;
}
