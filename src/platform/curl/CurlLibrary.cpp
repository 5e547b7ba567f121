// libcurl, opened on first use.
//
// The program links against these definitions instead of libcurl itself, so
// that neither the program nor its start loads libcurl and the TLS, Kerberos,
// LDAP and RTMP libraries it pulls in: only FTP and bearer-token streams need
// them. Each function opens libcurl.so.4 once (thread-safe) and forwards to it.
// When the library cannot be opened, every call fails the way libcurl reports
// a failed initialisation, and one line is logged.
//
// curl_easy_setopt and curl_easy_getinfo are variadic; the one argument after
// the option is read with the type its option number announces
// (CURLOPTTYPE_*), so it reaches libcurl exactly as the caller passed it.
#define CURL_DISABLE_TYPECHECK
#include "platform/foundation/LibraryLoading.h"
#include <curl/curl.h>

#include <QtGlobal>

#include <cstdarg>
#include <dlfcn.h>

namespace {

using foundation::bindFunction;

// The addresses of the real functions. Each type is taken from the declaration in curl.h, so a
// forwarded call has the signature the header promises. A function added here also needs its
// bindFunction() line in open() and a forwarding definition below.
struct Curl {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_pause) easy_pause;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_wakeup) multi_wakeup;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_cleanup) multi_cleanup;
};

// Fills the table, or gives null when the library or one of its functions is missing. Call it
// through curl(), which runs it once; the table is static and is written here without a lock of
// its own.
const Curl* open()
{
    void* library = foundation::openLibrary("libcurl.so.4", "curl");
    if (!library)
        return nullptr;
    static Curl curl;
    // The chain stops at the first name that cannot be bound and leaves the remaining members
    // null. Such a half-filled table is never handed out, so a non-null table has all its
    // functions.
    const bool complete = bindFunction(library, "curl_global_init", curl.global_init)
        && bindFunction(library, "curl_easy_init", curl.easy_init)
        && bindFunction(library, "curl_easy_setopt", curl.easy_setopt)
        && bindFunction(library, "curl_easy_getinfo", curl.easy_getinfo)
        && bindFunction(library, "curl_easy_perform", curl.easy_perform)
        && bindFunction(library, "curl_easy_pause", curl.easy_pause)
        && bindFunction(library, "curl_easy_cleanup", curl.easy_cleanup)
        && bindFunction(library, "curl_easy_strerror", curl.easy_strerror)
        && bindFunction(library, "curl_slist_append", curl.slist_append)
        && bindFunction(library, "curl_slist_free_all", curl.slist_free_all)
        && bindFunction(library, "curl_multi_init", curl.multi_init)
        && bindFunction(library, "curl_multi_add_handle", curl.multi_add_handle)
        && bindFunction(library, "curl_multi_remove_handle", curl.multi_remove_handle)
        && bindFunction(library, "curl_multi_perform", curl.multi_perform)
        && bindFunction(library, "curl_multi_poll", curl.multi_poll)
        && bindFunction(library, "curl_multi_wakeup", curl.multi_wakeup)
        && bindFunction(library, "curl_multi_info_read", curl.multi_info_read)
        && bindFunction(library, "curl_multi_cleanup", curl.multi_cleanup);
    if (!complete) {
        // dlerror() describes the most recent failure, so it is read before any other loader call
        // can replace its text.
        qWarning("[curl] libcurl lacks a function the program uses: %s", ::dlerror());
        return nullptr;
    }
    return &curl;
}

const Curl* curl()
{
    // Initialising a local static is thread-safe: other threads wait until open() has finished. A
    // null result is kept too, so a failed load is not tried again in this process.
    static const Curl* const loaded = open();
    return loaded;
}

} // namespace

extern "C" {

// The forwarding functions share one pattern: take the table, forward the call, or return a
// failure value that fits the return type. The names and C linkage must match curl.h, since
// callers link against them.
CURLcode curl_global_init(long flags)
{
    const Curl* c = curl();
    return c ? c->global_init(flags) : CURLE_FAILED_INIT;
}

// Null is also what libcurl returns when it cannot make a handle, so callers need only one check.
CURL* curl_easy_init(void)
{
    const Curl* c = curl();
    return c ? c->easy_init() : nullptr;
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...)
{
    const Curl* c = curl();
    if (!c)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    // The option numbers are grouped by type in steps of 10000, so the tests must stay in
    // ascending order. CURLOPT_CONNECTTIMEOUT is 78 and reads a long; CURLOPT_CAINFO is 10065 and
    // reads a pointer; CURLOPT_WRITEFUNCTION is 20011 and reads a function pointer. A caller
    // therefore has to pass 1L, not 1, for a numeric option.
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = c->easy_setopt(handle, option, va_arg(arguments, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = c->easy_setopt(handle, option, va_arg(arguments, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        result = c->easy_setopt(handle, option, va_arg(arguments, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = c->easy_setopt(handle, option, va_arg(arguments, curl_off_t));
    else
        result = c->easy_setopt(handle, option, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...)
{
    const Curl* c = curl();
    if (!c)
        return CURLE_FAILED_INIT;
    // Every kind of information is written through a pointer.
    va_list arguments;
    va_start(arguments, info);
    // One void* fits the long*, char** and other targets alike. Without the library the target
    // stays unwritten, so callers must check the result before using it.
    const CURLcode result = c->easy_getinfo(handle, info, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

CURLcode curl_easy_perform(CURL* handle)
{
    const Curl* c = curl();
    return c ? c->easy_perform(handle) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_pause(CURL* handle, int bitmask)
{
    const Curl* c = curl();
    return c ? c->easy_pause(handle, bitmask) : CURLE_FAILED_INIT;
}

// Without the library curl_easy_init() gave no handle, so there is nothing to release.
void curl_easy_cleanup(CURL* handle)
{
    if (const Curl* c = curl())
        c->easy_cleanup(handle);
}

// Returns a fixed text of its own when the library is missing, so the result can be printed
// without a null check.
const char* curl_easy_strerror(CURLcode code)
{
    const Curl* c = curl();
    return c ? c->easy_strerror(code) : "libcurl could not be loaded";
}

// A null result leaves `list` as it was and still owned by the caller, so assigning the result
// straight to the only pointer to the list would lose it.
curl_slist* curl_slist_append(curl_slist* list, const char* text)
{
    const Curl* c = curl();
    return c ? c->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list)
{
    if (const Curl* c = curl())
        c->slist_free_all(list);
}

// The multi functions report a missing library as CURLM_INTERNAL_ERROR, since CURLMcode has no
// counterpart to CURLE_FAILED_INIT.
CURLM* curl_multi_init(void)
{
    const Curl* c = curl();
    return c ? c->multi_init() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle)
{
    const Curl* c = curl();
    return c ? c->multi_add_handle(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle)
{
    const Curl* c = curl();
    return c ? c->multi_remove_handle(multi, handle) : CURLM_INTERNAL_ERROR;
}

// `running` is not written when the library is missing; a loop on it has to look at the returned
// code as well.
CURLMcode curl_multi_perform(CURLM* multi, int* running)
{
    const Curl* c = curl();
    return c ? c->multi_perform(multi, running) : CURLM_INTERNAL_ERROR;
}

// Returns at once without the library instead of waiting up to `timeoutMs`, so a loop that ignores
// the error would spin.
CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeoutMs, int* ready)
{
    const Curl* c = curl();
    return c ? c->multi_poll(multi, extra, count, timeoutMs, ready) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wakeup(CURLM* multi)
{
    const Curl* c = curl();
    return c ? c->multi_wakeup(multi) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued)
{
    const Curl* c = curl();
    // Null ends a loop that drains messages, and the zero tells a caller that reads the count that
    // none are left. `queued` must not be null.
    if (!c) {
        *queued = 0;
        return nullptr;
    }
    return c->multi_info_read(multi, queued);
}

CURLMcode curl_multi_cleanup(CURLM* multi)
{
    const Curl* c = curl();
    return c ? c->multi_cleanup(multi) : CURLM_INTERNAL_ERROR;
}

} // extern "C"
