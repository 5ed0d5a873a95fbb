#pragma once

#include "app/navigation.h"
#include "app/stores/people.h"
#include "app/stores/remarks.h"
#include "tests/app/home/home_fixture.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <array>
#include <string>
#include <vector>

namespace tools_test {

using home_test::HomeTest;
using testing_support::FakeClock;
using testing_support::FakeImCore;
using testing_support::runLoopUntil;
using testing_support::runTask;
using testing_support::ScriptedReply;

// The signed-in user u1 ("Ann") over the fake IM core, in a window with a navigator, plus the
// side server's directory and a folder for files.
class ToolsTest : public HomeTest {
protected:
    void TearDown() override {
        sarn::screens().pickMembers = nullptr;
        HomeTest::TearDown();
    }

    // The IM core lists these conversations (raw IM records) from now on.
    void conversations(const std::vector<kit::Value> &all) {
        kit::Value list = kit::Value::array();
        for (const auto &c : all)
            list.push_back(c);
        answer("getAllConversationList", FakeImCore::sync, 0,
               session_test::asJsonText(list.dump()));
        runTask(svc().refreshConversations());
        FakeClock::flush();
    }
    static kit::Value single(const char *id, const char *userID, const char *showName = nullptr,
                             const char *face = nullptr) {
        kit::Value c = {{"conversationID", id},
                        {"conversationType", 1},
                        {"userID", userID},
                        {"unreadCount", 0}};
        if (showName) c["showName"] = showName;
        if (face) c["faceURL"] = face;
        return c;
    }
    static kit::Value group(const char *id, const char *groupID, const char *showName = nullptr,
                            std::int64_t type = 3) {
        kit::Value c = {{"conversationID", id},
                        {"conversationType", type},
                        {"groupID", groupID},
                        {"unreadCount", 0}};
        if (showName) c["showName"] = showName;
        return c;
    }

    // The side server's directory of users {id, nickname, face}.
    void directoryIs(const std::vector<std::array<const char *, 3>> &users) {
        kit::Value list = kit::Value::array();
        for (const auto &u : users)
            list.push_back({{"userID", u[0]}, {"nickname", u[1]}, {"faceURL", u[2]}});
        side.on("GET", "/v1/directory",
                ScriptedReply::json(200, {{"users", list}, {"units", kit::Value::array()}}));
    }

    // A remark of the signed-in user, shown at once.
    static void remark(const QString &userID, const QString &text) {
        runTask(sarn::Remarks::I().set(userID, text));
    }

    // A picture file of `size` in the test folder.
    QString pictureFile(const char *name, QSize size = {64, 48}, QColor colour = Qt::darkCyan) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = files.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(img.save(path, "PNG"));
        return path;
    }
    // A file holding `bytes`, which no decoder takes for a picture or a video.
    QString junkFile(const char *name) {
        const QString path = files.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture nor a video");
        return path;
    }

    QTemporaryDir files;
};

} // namespace tools_test
