#include "roomwire/src/support/object_id.h"

#include <cxxabi.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace roomwire {

std::string className(const std::type_info &type) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    static const std::string anonymous = "(anonymous namespace)::";
    for (auto at = name.find(anonymous); at != std::string::npos; at = name.find(anonymous))
        name.erase(at, anonymous.size());
    // Drops every "identifier::" so that template arguments lose their namespaces as well.
    std::string out;
    std::size_t i = 0;
    while (i < name.size()) {
        std::size_t j = i;
        while (j < name.size() &&
               (std::isalnum(static_cast<unsigned char>(name[j])) || name[j] == '_'))
            ++j;
        if (j > i && name.compare(j, 2, "::") == 0) {
            i = j + 2;
        } else if (j > i) {
            out.append(name, i, j - i);
            i = j;
        } else {
            out += name[i++];
        }
    }
    return out;
}

namespace detail {

std::string objectIdOf(const std::type_info &type, const void *mostDerived) {
    // The address is mixed and cut to 30 bits so that log lines do not expose memory layout.
    auto x = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(mostDerived));
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return className(type) + "#" + std::to_string(x & 0x3fffffffULL);
}

} // namespace detail

} // namespace roomwire
