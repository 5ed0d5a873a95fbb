/*
 * Opens libraries with dlopen and finds their symbols with dlsym, turning each failure into an
 * ArgumentError that carries the loader's text.
 */
#include "platform/dynamic_library.h"

#include "kit/errors.h"

#include <dlfcn.h>

namespace platform {

DynamicLibrary DynamicLibrary::open(const std::string &path) {
    // A name without a slash would make the loader search its library path.
    if (path.find('/') == std::string::npos)
        throw kit::ArgumentError("Failed to load dynamic library '" + path +
                                 "': not an absolute or relative path");
    // RTLD_NOW resolves undefined functions at once, so a missing one fails here and not at its
    // first call.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char *err = dlerror();
        throw kit::ArgumentError("Failed to load dynamic library '" + path +
                                 "': " + (err ? err : "unknown error"));
    }
    return DynamicLibrary(h, path);
}

void *DynamicLibrary::lookup(const std::string &symbol) const {
    // Clears any older error, so the text read after a failed dlsym belongs to this lookup.
    dlerror();
    void *p = dlsym(_handle, symbol.c_str());
    if (!p) {
        const char *err = dlerror();
        throw kit::ArgumentError("Failed to lookup symbol '" + symbol +
                                 "': " + (err ? err : "undefined symbol"));
    }
    return p;
}

} // namespace platform
