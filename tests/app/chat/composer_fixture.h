#pragma once

#include "tests/app/chat/chat_fixture.h"

#include "app/chat/composer/chat_composer.h"
#include "app/chat/composer/composer_field.h"
#include "app/chat/composer/panel_grid.h"
#include "app/desktop/desktop_prefs.h"
#include "kit/ui/snack_bar.h"
#include "platform/media/audio_recorder.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <string>
#include <vector>

namespace chat_test {

using testing_support::runTask;

inline const std::string kCoreError = R"({"code":1004,"msg":"upload refused"})";

// A microphone that writes a small file and asks for no device.
class FakeMic : public platform::AudioRecorder {
public:
    kit::Task<bool> hasPermission() override { co_return permission; }
    kit::Task<> start(QString path, platform::RecordConfig) override {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("m4a");
        _path = path;
        _on = true;
        co_return;
    }
    kit::Task<std::optional<QString>> stop() override {
        if (!_on) co_return std::nullopt;
        _on = false;
        co_return _path;
    }
    bool isRecording() const override { return _on; }
    void dispose() override { _on = false; }
    bool permission = true;

private:
    QString _path;
    bool _on = false;
};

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

    sarn::ChatComposer *composer() const { return page->composer(); }
    sarn::ComposerField *field() const {
        return static_cast<sarn::ComposerField *>(composer()->field());
    }
    // Presses one of the composer's toggles: "ChatVoiceToggle", "ChatEmojiToggle",
    // "ChatMoreToggle".
    void press(const char *toggle) {
        auto *b = page->findChild<QToolButton *>(toggle);
        ASSERT_NE(b, nullptr) << toggle;
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
    // Types `text` and sends it with the send button.
    void typeAndSend(const QString &text) {
        field()->setPlainText(text);
        settle();
        ASSERT_NE(button("ChatSend"), nullptr);
        QTest::mouseClick(button("ChatSend"), Qt::LeftButton);
        settle();
    }
    // Taps an item of the attachment panel: 0 album, 1 file, 2 place.
    void attach(int item) {
        press("ChatMoreToggle");
        auto *grid = page->findChild<sarn::PanelGrid *>();
        ASSERT_NE(grid, nullptr);
        grid->items()[static_cast<std::size_t>(item)]->tap();
        settle();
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
