#pragma once

// State that lives on the main thread only (the user defaults' values, the
// lazily created shared stores and managers) says so with
// VT_MAIN_THREAD_ONLY("what"): in builds with thread checks (the test and
// sanitizer builds; CMake option VANTROC_THREAD_CHECKS) a call from any other
// thread aborts with a message naming `what`, so that a pool-thread caller
// fails in the tests instead of racing. Elsewhere the check does nothing.

namespace foundation {

// Whether this build checks the calling thread.
bool mainThreadChecksEnabled();

// Aborts with a message when checks are on and the caller is not on the main
// thread: the thread of the application object, or before one exists the
// thread that started the program.
void checkMainThread(const char* what, const char* file, int line);

} // namespace foundation

#define VT_MAIN_THREAD_ONLY(what) ::foundation::checkMainThread((what), __FILE__, __LINE__)
