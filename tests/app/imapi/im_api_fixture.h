#pragma once

#include "app/services.h"
#include "app/desktop/desktop_binding.h"
#include "app/desktop/imcore_ffi.h"
#include "chatcore_kit/src/chat_core.h"
#include "kit/binding.h"
#include "testing/fake_clock.h"
#include "testing/fake_imcore_control.h"
#include "testing/run_task.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace imapi_test {

// The lines written under the logging categories of the IM layer while a test runs.
struct LogLine {
    std::string category;
    std::string text;
};

inline std::vector<LogLine> &logLines() {
    static std::vector<LogLine> lines;
    return lines;
}

inline std::vector<std::string> logTexts(const char *category = "chatcore_kit") {
    std::vector<std::string> out;
    for (const auto &l : logLines())
        if (l.category == category) out.push_back(l.text);
    return out;
}

inline void captureLog(QtMsgType, const QMessageLogContext &ctx, const QString &msg) {
    const std::string category = ctx.category ? ctx.category : "";
    if (category.rfind("chatcore_kit", 0) == 0) logLines().push_back({category, msg.toStdString()});
}

// The operation id that every request carries while the fake clock stands still.
inline constexpr char kOpId[] = "1765000000000";

// The real app bridge over a fresh copy of the fake IM core library per test, with the IM API
// registered on a fresh binding and the clock held still.
class ImApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int copies = 0;
        libPath = dir.filePath(QString("libsarn_imcore_api_%1.so").arg(++copies)).toStdString();
        ASSERT_TRUE(QFile::copy(SARN_FAKE_IMCORE, QString::fromStdString(libPath)));
        setenv("SARN_IMCORE_LIB", libPath.c_str(), 1);
        sarn::ImCoreBridge::resetForTest();
        kit::Binding::resetForTest();
        sarn::SarnDesktopBinding::ensureInitialized();
        chatcore::ChatCore::resetForTest();
        sarn::Services::I().dropAll();
        im = &chatcore::ChatCore::iMManager();
        fake.emplace(libPath);
        logLines().clear();
        previous = qInstallMessageHandler(captureLog);
    }
    void TearDown() override {
        testing_support::FakeClock::flush();
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        chatcore::ChatCore::resetForTest();
        kit::Binding::resetForTest();
        sarn::ImCoreBridge::resetForTest();
        unsetenv("SARN_IMCORE_LIB");
    }

    template <class T> T run(kit::Task<T> task) {
        return testing_support::runTask(std::move(task));
    }

    // The argument text of the last request for `method`, or none.
    std::optional<std::string> argsOf(const std::string &method) {
        std::optional<std::string> found;
        for (int i = 0; i < fake->requestCount(); ++i) {
            auto r = fake->request(i);
            if (r.method == method) found = r.args;
        }
        return found;
    }
    std::vector<std::string> methods() {
        std::vector<std::string> out;
        for (int i = 0; i < fake->requestCount(); ++i)
            out.push_back(fake->request(i).method);
        return out;
    }

    static std::vector<std::string> logTexts(const char *category = "chatcore_kit") {
        return imapi_test::logTexts(category);
    }

    testing_support::FakeClock clock;
    QTemporaryDir dir;
    std::string libPath;
    std::optional<testing_support::FakeImCore> fake;
    chatcore::IMManager *im = nullptr;
    QtMessageHandler previous = nullptr;
};

// A record as the library answers it: JSON text inside a JSON string.
inline std::string asJsonText(const std::string &json) { return kit::Value(json).dump(); }

} // namespace imapi_test
