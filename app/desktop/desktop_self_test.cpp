#include "app/desktop/desktop_self_test.h"

#include "kit/value.h"

#include <QFile>
#include <QSaveFile>

#include <cstdlib>

namespace sarn {

namespace {
constexpr char kPrefix[] = "--selftest-notify=";
}

std::function<void(int)> &desktopExit() {
    static std::function<void(int)> fn = [](int code) { std::exit(code); };
    return fn;
}

kit::Task<bool> runDesktopSelfTest(QStringList args) {
    QString path;
    bool found = false;
    for (const auto &a : args) {
        if (a.startsWith(QLatin1String(kPrefix))) {
            path = a.mid(static_cast<int>(std::char_traits<char>::length(kPrefix)));
            found = true;
            break;
        }
    }
    if (!found) co_return false;
    // This build shows no desktop notifications of its own yet: the self-test reports that.
    const kit::Value result = {{"ok", false}, {"notifications", "unavailable"}};
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QByteArray::fromStdString(result.dump()));
        f.commit();
    }
    desktopExit()(0);
    co_return true;
}

} // namespace sarn
