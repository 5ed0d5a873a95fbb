/*
 * Moves content shared by another program from the native side into a conversation. check() asks
 * for it with "take", stores it as pending and calls flush(), which waits until the home, the user
 * and the window are ready and then runs _pick to choose and open the conversation. All methods
 * work on one State: pending holds content not yet handed on, and busy lets only one hand-on run
 * at a time. checkSoon() repeats the check on a timer, since the content or the home may not be
 * ready at the first try.
 */
#include "app/media/share_in.h"

#include "app/text/media_kind.h"

#include "app/open_router.h"
#include "app/l10n/l10n.h"
#include "app/navigation.h"
#include "app/signed_in.h"
#include "kit/method_channel.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QWidget>

namespace sarn {

namespace {

// busy is true from the moment flush() takes the content until the picker run ends, also when that
// run fails.
struct State {
    std::optional<SharedContent> pending;
    bool busy = false;
    kit::TimerPtr timer;
    ShareIn::Screens screens;
};

State &state() {
    static State s;
    return s;
}

const kit::MethodChannel &channel() {
    static const kit::MethodChannel c(ShareIn::kChannel);
    return c;
}

// Gives the extension in lower case without the dot: "A.JPG" becomes "jpg". A dot in a folder name
// yields something like "b/c", which matches no known extension.
QString extensionOf(const QString &path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : path.mid(dot + 1).toLower();
}

bool isForeground() { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

QWidget *rootContext() { return navigatorKey().currentState(); }

// Methods other than "ready" are answered with an empty value, not an error.
kit::Task<kit::Value> onNativeCall(kit::MethodCall call) {
    if (call.method == "ready") {
        auto t = ShareIn::check();
        co_await std::move(t);
    }
    co_return kit::Value();
}

kit::Task<> checkOnTick() {
    auto t = ShareIn::check();
    co_await std::move(t);
}

} // namespace

ShareIn::Screens &ShareIn::screens() { return state().screens; }
const std::optional<SharedContent> &ShareIn::pending() { return state().pending; }
bool ShareIn::busy() { return state().busy; }

void ShareIn::resetForTest() {
    auto &s = state();
    s.pending.reset();
    s.busy = false;
    s.timer.reset();
    s.screens = {};
}

void ShareIn::init() { channel().setMethodCallHandler(&onNativeCall); }

kit::Task<> ShareIn::check() {
    try {
        auto t = channel().invokeMethod("take");
        const kit::Value answer = co_await std::move(t);
        if (answer.is_object()) {
            SharedContent content = SharedContent::fromAnswer(answer);
            // A newer share replaces one still pending, while an empty answer leaves the pending
            // one alone. The content is copied, not moved, because cleanOld still needs its file
            // paths.
            if (!content.isEmpty()) state().pending = content;
            cleanOld(content.files);
        }
    } catch (const std::exception &) {
        // No native side, or a broken answer: as if nothing was shared.
    }
    // Runs even when "take" failed or brought nothing, so content left pending by an earlier check
    // gets another chance. It stands outside the try block, so a failure of the picker reaches the
    // caller.
    auto f = flush();
    co_await std::move(f);
}

void ShareIn::checkSoon() {
    kit::launch(check(), "share check");
    auto &s = state();
    // Dropping the old timer restarts the count, so repeated calls do not leave several timers
    // running.
    s.timer.reset();
    auto ticks = std::make_shared<int>(0);
    s.timer = kit::Clock::I().periodic(kRetryMs, [ticks] {
        *ticks += 1;
        // Ticks 1 to 4 each start a check, at 600, 1200, 1800 and 2400 ms; the fifth only stops
        // the timer. A running hand-on stops it sooner.
        if (*ticks >= 5 || state().busy) {
            state().timer.reset();
            return;
        }
        kit::launch(checkOnTick(), "share check");
    });
}

kit::Task<> ShareIn::flush() {
    auto &s = state();
    const std::optional<QString> &user = SignedIn::I().userID;
    // Returning here keeps the content pending, so a later check or flush can try again.
    if (!s.pending || s.busy || !OpenRouter::I().homeReady || !rootContext() || !user ||
        user->isEmpty())
        co_return;

    SharedContent content = std::move(*s.pending);
    s.pending.reset();
    // No co_await lies between the test of busy and this line, so a second flush() on the same
    // thread cannot slip in and take the content too.
    s.busy = true;

    // Waits at most 20 times 100 ms, about 2 seconds, for the app to become active, then goes on
    // regardless.
    for (int i = 0; i < 20 && !isForeground(); ++i) {
        auto d = kit::Clock::I().delay(100);
        co_await std::move(d);
    }
    auto settle = kit::Clock::I().delay(600);
    co_await std::move(settle);

    // Fetched again because the screen tree may have changed during the waits above.
    QWidget *root = rootContext();
    if (!root) {
        state().busy = false;
        co_return;
    }
    if (QWidget *focused = QApplication::focusWidget()) focused->clearFocus();

    std::exception_ptr failure;
    try {
        auto p = _pick(root, std::move(content));
        co_await std::move(p);
    } catch (...) {
        // The exception is held back so that busy is cleared first; otherwise one failed picker
        // would block later hand-ons.
        failure = std::current_exception();
    }
    state().busy = false;
    if (failure) std::rethrow_exception(failure);
}

kit::Task<> ShareIn::_pick(QWidget *context, SharedContent content) {
    // Copies: the home may replace its screens while the picker is open.
    const Screens screens = state().screens;
    if (!screens.pickConversations || !screens.openConversation) {
        qDebug() << "share: no conversation picker, the shared content is dropped";
        co_return;
    }
    auto t = screens.pickConversations(context, tl(QStringLiteral("发送到")), _summary(content));
    const std::vector<ShareTarget> targets = co_await std::move(t);
    // Closed without a choice, or the screen tree went meanwhile: the content is dropped.
    QWidget *root = rootContext();
    if (targets.empty() || !root) co_return;
    screens.openConversation(root, targets.front(), std::move(content));
}

// Swallows failures, so a platform without a native side can still send.
kit::Task<> ShareIn::bg(bool begin) {
    try {
        auto t = channel().invokeMethod(begin ? "bgBegin" : "bgEnd");
        co_await std::move(t);
    } catch (const std::exception &) {
    }
}

void ShareIn::cleanOld(const QStringList &files) {
    try {
        QString folder;
        for (const QString &file : files) {
            QDir dir = QFileInfo(file).absoluteDir();
            while (true) {
                // Climbs from the file to the nearest folder called share_in:
                // "/c/share_in/17/a.jpg" gives "/c/share_in". If no file lies under such a folder,
                // nothing is deleted.
                if (dir.absolutePath().endsWith(QLatin1String("/share_in"))) {
                    folder = dir.absolutePath();
                    break;
                }
                if (!dir.cdUp()) break;
            }
            if (!folder.isEmpty()) break;
        }
        if (folder.isEmpty()) return;
        const std::int64_t cutoff = kit::Clock::I().now() - kShareKeepMs;
        const auto entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                        QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            if (entry.lastModified().toMSecsSinceEpoch() >= cutoff) continue;
            // A link to a folder is removed as a link; going into it would delete files outside
            // share_in.
            const bool removed = entry.isDir() && !entry.isSymLink()
                                     ? QDir(entry.absoluteFilePath()).removeRecursively()
                                     : QFile::remove(entry.absoluteFilePath());
            if (!removed) return;
        }
    } catch (const std::exception &) {
    }
}

// With the text "a", a line break and "b", two pictures and one other file, the result is "a b · 2
// 张图片 · 1 个文件" before translation.
QString ShareIn::_summary(const SharedContent &content) {
    QStringList parts;
    if (content.text) {
        const QString t = content.text->trimmed();
        if (!t.isEmpty()) parts << QString(t).replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    qsizetype images = 0, videos = 0;
    for (const QString &f : content.files) {
        // The else keeps a file from being counted as both video and picture, so the subtraction
        // below cannot go negative.
        if (isVideoPath(f))
            ++videos;
        else if (_isImage(f))
            ++images;
    }
    const qsizetype others = content.files.size() - images - videos;
    if (images > 0) parts << tl(QStringLiteral("{0} 张图片"), {images});
    if (videos > 0) parts << tl(QStringLiteral("{0} 个视频"), {videos});
    if (others > 0) parts << tl(QStringLiteral("{0} 个文件"), {others});
    return parts.join(QStringLiteral(" · "));
}

bool ShareIn::_isImage(const QString &path) {
    static const QStringList image = {"jpg", "jpeg", "png", "gif", "webp", "heic", "heif", "bmp"};
    return image.contains(extensionOf(path));
}

} // namespace sarn
