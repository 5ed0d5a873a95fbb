#pragma once

#include "chatcore_kit/src/models/message.h"
#include "kit/task.h"

#include <QString>

#include <optional>

namespace sarn {

// Saves the picture, video or file of a message where the user picks, downloading it first
// when this device has no copy it may use.
class MediaSaver {
public:
    // The result text to show: "已保存", "已取消", "不支持保存这种消息" or "保存失败，请稍后再试".
    // Never fails.
    static kit::Task<QString> save(chatcore::Message message);
    // The label of the save action in the message menu; none for messages it cannot save.
    static std::optional<QString> label(const chatcore::Message &message);

    // The extension of an address or path, dot included, when it has one of at most 6
    // characters; else `fallback`.
    static QString _ext(const QString &addressOrPath, const QString &fallback);
    // Downloads an http(s) address into a fresh per-download folder of the temporary folder,
    // under `name` made safe; ends with the file's path.
    static kit::Task<QString> _download(QString address, QString name);
    // Asks where to save the file at `path` and writes its bytes there.
    static kit::Task<QString> _saveAs(QString path, QString name);
};

} // namespace sarn
