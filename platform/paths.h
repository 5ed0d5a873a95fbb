#pragma once

#include <QString>

namespace platform {

// The well-known folders of the current user. Each getter creates its folder when it is missing
// and throws kit::Exception when the platform names none or it cannot be created.
class Paths {
public:
    static QString documents();
    // A folder for short-lived files that only this user can read or write.
    static QString temporary();
    // Per-user data of the app that is no document: logs, the preferences store.
    static QString applicationSupport();
    // The folder `name` below applicationSupport, readable and writable by this user only.
    static QString privateData(const QString &name);
    static QString downloads();
};

} // namespace platform
