#pragma once

#include <string>

namespace platform {

// A native library opened by its full path. It is never searched for on a library path and
// never unloaded.
class DynamicLibrary {
public:
    // Opens the library at `path`; throws kit::ArgumentError with the loader's message on failure.
    static DynamicLibrary open(const std::string &path);

    // The address of an exported symbol; throws kit::ArgumentError when it is missing.
    void *lookup(const std::string &symbol) const;

    const std::string &path() const { return _path; }

private:
    DynamicLibrary(void *handle, std::string path) : _handle(handle), _path(std::move(path)) {}
    void *_handle;
    std::string _path;
};

} // namespace platform
