#include "chatcore_kit/src/logger/logger.h"

#include <QLoggingCategory>

namespace chatcore {

Q_LOGGING_CATEGORY(lcChatcore, "chatcore_kit")

void Logger::print(const std::string &text) {
    qCDebug(lcChatcore).noquote() << "**" << QString::fromStdString(text);
}

} // namespace chatcore
