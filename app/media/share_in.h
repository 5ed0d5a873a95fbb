#pragma once

#include "kit/clock.h"
#include "kit/task.h"
#include "kit/value.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace sarn {

// Content another program shared into the app.
struct SharedContent {
    std::optional<QString> text;
    QStringList files;

    bool isEmpty() const { return (!text || text->trimmed().isEmpty()) && files.isEmpty(); }
    // The content in the native side's answer to "take": {"text": …, "files": [paths]}. Keys of
    // another kind and entries that are no text are left out.
    static SharedContent fromAnswer(const kit::Value &answer);
    bool operator==(const SharedContent &) const = default;
};

// A conversation chosen in the picker.
struct ShareTarget {
    QString name;
    std::optional<QString> userID;
    std::optional<QString> groupID;
};

// Takes shared content from the native side over the channel "sarn/share", lets the user pick a
// conversation and opens it with the content. Where no native side answers, every call fails at
// once and nothing is ever shared in.
class ShareIn {
public:
    static constexpr const char *kChannel = "sarn/share";
    static constexpr std::int64_t kRetryMs = 600;
    static constexpr std::int64_t kShareKeepMs = 24LL * 3600 * 1000;

    // The screens the hand-on opens; the home provides them. Content is handed on only once
    // the home has drawn its first frame (OpenRouter::homeReady).
    struct Screens {
        // Pushes the conversation picker in its pick-one mode with `title` and `subtitle` on
        // `context`, and answers the chosen conversations once it closes; none when it was
        // closed without a choice.
        std::function<kit::Task<std::vector<ShareTarget>>(QWidget *context, QString title,
                                                          QString subtitle)>
            pickConversations;
        // Pushes the conversation screen of `target` on `context`, which sends `content`.
        std::function<void(QWidget *context, const ShareTarget &target, SharedContent content)>
            openConversation;
    };
    static Screens &screens();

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
    // Forgets the pending content, the running flags, the timer and the screens. Tests only.
    static void resetForTest();
};

} // namespace sarn
