#pragma once

#include <string>
#include <vector>

namespace wirrel {

// The program's arguments after its name, for the app: each as it is when it is valid UTF-8,
// else an empty string in its place, so that count and order are kept.
std::vector<std::string> entryArguments(int argc, const char *const *argv);

// Whether `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF.
bool isValidUtf8(const std::string &bytes);

} // namespace wirrel
