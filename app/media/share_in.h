#pragma once

#include "kit/clock.h"
#include "kit/task.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace sarn {

// Content another program shared into the app.
struct SharedContent {
    std::optional<QString> text;
    QStringList files;

    bool isEmpty() const { return (!text || text->trimmed().isEmpty()) && files.isEmpty(); }
    bool operator==(const SharedContent &) const = default;
};

// Takes shared content from the native side over the channel "sarn/share", lets the user pick a
// conversation and opens it with the content. Where no native side answers, every call fails at
// once and nothing is ever shared in.
class ShareIn {
public:
    static constexpr const char *kChannel = "sarn/share";
    static constexpr std::int64_t kRetryMs = 600;
    static constexpr std::int64_t kShareKeepMs = 24LL * 3600 * 1000;

    // What the hand-on needs from the home: whether it has drawn its first frame, and the
    // step that shows the conversation picker (pick-one, with `title` and `subtitle`) on
    // `context` and, when a conversation is chosen, opens it with the content.
    struct Hooks {
        std::function<bool()> homeReady;
        std::function<kit::Task<>(QWidget *context, QString title, QString subtitle,
                                  SharedContent content)>
            pick;
    };
    static Hooks &hooks();

    // Registers the handler of calls from the native side ("ready" runs check).
    static void init();
    // Takes shared content from the native side, then hands on what is pending.
    static kit::Task<> check();
    // Checks at once and again every 600 ms, four more times, unless a hand-on is running.
    static void checkSoon();
    // Hands pending content on when the app can show it.
    static kit::Task<> flush();
    // Brackets the sending of shared content; the answer and any failure are ignored.
    static kit::Task<> bg(bool begin);
    // Deletes entries older than one day from the native side's "share_in" folder.
    static void cleanOld(const QStringList &files);

    static kit::Task<> _pick(QWidget *context, SharedContent content);
    static QString _summary(const SharedContent &content);
    static bool _isImage(const QString &path);

    static const std::optional<SharedContent> &pending();
    static bool busy();
    // Forgets the pending content, the running flags, the timer and the hooks. Tests only.
    static void resetForTest();
};

} // namespace sarn
