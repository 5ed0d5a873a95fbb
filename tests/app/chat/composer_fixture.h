#pragma once

#include "tests/app/chat/chat_fixture.h"

#include "app/chat/composer/composer_field.h"
#include "app/desktop/desktop_prefs.h"
#include "kit/ui/snack_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <string>
#include <vector>

namespace chat_test {

using testing_support::runTask;

inline const std::string kCoreError = R"({"code":1004,"msg":"upload refused"})";

// The conversation screen with a snack bar, and the IM core's message requests at hand.
class ComposerTest : public ChatPageTest {
protected:
    void SetUp() override {
        ChatPageTest::SetUp();
        sarn::DesktopPrefs::I().sendKey = sarn::SendKey::enter;
    }

    void openWithSnack() {
        openPeer();
        snackHost = new kit::SnackBarHost(page.get());
    }

    sarn::ComposerField *field() const {
        return static_cast<sarn::ComposerField *>(page->_composerText);
    }

    // Every send answers with `sent`, made by the core from the request.
    void answerSends(const chatcore::Message &sent) {
        const std::string json = asJsonText(sent.toJson().dump());
        for (const char *create :
             {"createTextMessage", "createQuoteMessage", "createFileMessageFromFullPath",
              "createImageMessageFromFullPath", "createVideoMessageFromFullPath",
              "createSoundMessageFromFullPath", "createLocationMessage"})
            answer(create, FakeImCore::sync, 0, json);
        answer("sendMessage", FakeImCore::sync, 0, json);
    }
    void failSends() { answer("sendMessage", FakeImCore::sync, 1, kCoreError); }

    // The arguments of each request for `method`, in order.
    std::vector<kit::Value> argsOf(const std::string &method) {
        std::vector<kit::Value> out;
        for (const auto &r : requests())
            if (r.method == method) out.push_back(kit::Value::parse(r.args));
        return out;
    }
    std::vector<std::string> textsSent() {
        std::vector<std::string> out;
        for (const auto &a : argsOf("createTextMessage"))
            out.push_back(a.value("text", std::string()));
        return out;
    }

    QString snackText() const {
        if (!snackHost || !snackHost->current()) return {};
        auto *label = snackHost->current()->findChild<QLabel *>("snackBarText");
        return label ? label->text() : QString();
    }

    // The buttons of the dialog on screen, by label.
    QPushButton *dialogButton(const QString &label) const {
        for (auto *b : page->findChildren<QPushButton *>("dialogButton"))
            if (b->text() == label) return b;
        return nullptr;
    }
    QString dialogLabel(const char *name) const {
        auto *l = page->findChild<QLabel *>(name);
        return l ? l->text() : QString();
    }

    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(field(), static_cast<Qt::Key>(k), mods);
        settle();
    }

    kit::SnackBarHost *snackHost = nullptr;
};

} // namespace chat_test
