/*
 * Writes the layer's log lines at debug level through three Qt logging categories, so that each
 * can be switched separately. qCDebug tests the category first, so the conversion to QString runs
 * only when it is on.
 */
#include "chatcore_kit/src/logger/logger.h"

namespace chatcore {

Q_LOGGING_CATEGORY(lcChatcore, "chatcore_kit")
// Debug output of this category is off by default.
Q_LOGGING_CATEGORY(lcChatcorePayload, "chatcore_kit.payload", QtInfoMsg)

#ifdef NDEBUG
Q_LOGGING_CATEGORY(lcChatcoreEvents, "chatcore_kit.events", QtInfoMsg)
#else
Q_LOGGING_CATEGORY(lcChatcoreEvents, "chatcore_kit.events")
#endif

void Logger::printEvent(const std::string &text) {
    qCDebug(lcChatcoreEvents).noquote() << "**" << QString::fromStdString(text);
}

void Logger::print(const std::string &text) {
    qCDebug(lcChatcore).noquote() << "**" << QString::fromStdString(text);
}

void Logger::printPayload(const std::string &text) {
    qCDebug(lcChatcorePayload).noquote() << "**" << QString::fromStdString(text);
}

// Lets a caller skip composing a costly payload text, which would otherwise be built before
// printPayload or logPayload tests the category.
bool Logger::payloadEnabled() { return lcChatcorePayload().isDebugEnabled(); }

void Logger::log(const std::string &text) {
    qCDebug(lcChatcore).noquote() << QString::fromStdString(text);
}

void Logger::logPayload(const std::string &text) {
    qCDebug(lcChatcorePayload).noquote() << QString::fromStdString(text);
}

} // namespace chatcore
