#pragma once

#include <string>

namespace chatcore {

// The developer log of the IM API layer: lines "** <text>" under the log name "chatcore_kit".
class Logger {
public:
    static void print(const std::string &text);
};

} // namespace chatcore
