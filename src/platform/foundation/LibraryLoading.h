#pragma once

// Opening a shared library on first use and binding its functions: the
// program links small forwarding functions instead of the library, so that
// neither the program nor its start loads it and what it pulls in.

#include <QtGlobal>

#include <dlfcn.h>

namespace foundation {

// `soname` opened with its symbols kept to itself; null, with one warning
// tagged `tag`, when it cannot be loaded.
inline void* openLibrary(const char* soname, const char* tag)
{
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        qWarning("[%s] %s could not be loaded: %s", tag, soname, ::dlerror());
    return library;
}

// `function` set to the library's `name`; false when it lacks it.
template <typename F>
bool bindFunction(void* library, const char* name, F& function)
{
    function = reinterpret_cast<F>(::dlsym(library, name));
    return function != nullptr;
}

} // namespace foundation
