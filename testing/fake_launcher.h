#pragma once

#include "platform/launcher.h"

#include <QString>
#include <QUrl>

#include <vector>

namespace testing_support {

// Records what the app hands to the desktop instead of opening anything. Installed while it
// lives. Each kind of request answers `result` (true unless a test sets it).
class FakeLauncher : public platform::Launcher {
public:
    enum class Kind { url, file, folder, showInFolder };
    struct Request {
        Kind kind;
        QString target; // the address, or the local path
    };

    FakeLauncher();
    ~FakeLauncher() override;

    bool openUrl(const QUrl &url) override;
    bool openFile(const QString &path) override;
    bool openFolder(const QString &path) override;
    bool showInFolder(const QString &path) override;

    bool result = true;
    std::vector<Request> requests;

    std::vector<QString> targetsOf(Kind kind) const;
};

} // namespace testing_support
