#pragma once

#include <QLoggingCategory>

#include <string>

namespace chatcore {

// The developer log of the IM API layer, under the logging category "chatcore_kit".
Q_DECLARE_LOGGING_CATEGORY(lcChatcore)
// IM event payloads and request contents (message texts, names, notices). Off unless switched on,
// e.g. QT_LOGGING_RULES="chatcore_kit.payload.debug=true", so a normal run never writes them.
Q_DECLARE_LOGGING_CATEGORY(lcChatcorePayload)

// One line per IM listener event, under "chatcore_kit.events": on while developing, off in an
// optimised (release) build, where a line per event floods the terminal.
Q_DECLARE_LOGGING_CATEGORY(lcChatcoreEvents)

class Logger {
public:
    // "** <text>" under "chatcore_kit.events".
    static void printEvent(const std::string &text);
    // "** <text>" under "chatcore_kit".
    static void print(const std::string &text);
    // "** <text>" under "chatcore_kit.payload", only while that category is on.
    static void printPayload(const std::string &text);
    static bool payloadEnabled();
    // A plain line under "chatcore_kit" (request failures of the call layer).
    static void log(const std::string &text);
    // A plain line under "chatcore_kit.payload" (request contents).
    static void logPayload(const std::string &text);
};

} // namespace chatcore
