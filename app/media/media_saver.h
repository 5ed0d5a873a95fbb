#pragma once

#include "chatcore_kit/src/models/message.h"
#include "kit/task.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace sarn {

// Saves the picture, video or file of a message where the user picks. The program's own copy
// is used when this device created it for that message; otherwise the file is downloaded, but
// only from the service itself (Config::isServiceOrigin). Either way the bytes go into a
// temporary file beside the target, which takes the target's place once complete.
class MediaSaver {
public:
    // A larger download fails.
    static constexpr std::int64_t kMaxBytes = 512LL * 1024 * 1024;
    static constexpr std::int64_t kResponseStartMs = 30'000;
    // A download that receives nothing for this long fails.
    static constexpr std::int64_t kIdleMs = 20'000;

    // The result text to show: "已保存", "已取消", "不支持保存这种消息" or "保存失败，请稍后再试".
    // Never fails.
    static kit::Task<QString> save(chatcore::Message message);
    // The label of the save action in the message menu; none for messages it cannot save.
    static std::optional<QString> label(const chatcore::Message &message);

    // The extension of an address or path, dot included, when it has one of at most 6
    // characters; else `fallback`.
    static QString _ext(const QString &addressOrPath, const QString &fallback);
    // Writes the body of the service's address `address` to `target`, through a temporary file
    // in the target's folder; a failure leaves neither the temporary file nor a changed target.
    static kit::Task<> _download(QString address, QString target);
    // Copies the local file `path` to `target` the same way.
    static void _copy(const QString &path, const QString &target);
};

} // namespace sarn
