#pragma once

#include <QString>

#include <optional>

namespace sarn {

// The signed-in IM session.
class ImService {
public:
    // The one instance, created on first use; it lives to the end of the process.
    static ImService &I();

    // None while signed out.
    std::optional<QString> userID;
    QString imToken;
    // The user's own language: the target of message translation and of announcements.
    QString lang = QStringLiteral("zh");
};

} // namespace sarn
