#pragma once

#include "chatcore_kit/src/models/message.h"
#include "kit/task.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace sarn {

// Where the picture of a merged message comes from.
struct MergedPictureSource {
    // A local file this device created for that message, tried first; its address otherwise.
    std::optional<QString> localPath;
    // An http(s) address (after `Config::secureUrl`); none when the message has no usable one.
    std::optional<QString> url;
};

// A merged message's picture source. A local path inside a merged history is only a hint from
// whoever forwarded it, so it is used only when this device created that file for that message
// (and it names no network share or device); an address is used only over http(s).
MergedPictureSource mergedPictureSource(const chatcore::Message &message);

// The picture of a merged message: 160 wide, cropped to fill, corners rounded by 16. The local
// file when it can be read, else the address; with neither it takes no space.
class MergedPicture : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 160;
    static constexpr int kRadius = 16;

    enum class Shows { nothing, loading, local, network, failed };

    MergedPicture(MergedPictureSource source, int height, QWidget *parent = nullptr);
    Shows shows() const { return _shows; }
    const MergedPictureSource &source() const { return _source; }

Q_SIGNALS:
    void showsChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static kit::Task<> load(QPointer<MergedPicture> self, MergedPictureSource source, QSize cover);
    void setShows(Shows s);

    MergedPictureSource _source;
    QImage _image;
    Shows _shows = Shows::nothing;
};

// The body of one merged message: its text with links, its picture, "[聊天记录]" for a nested
// merged history, else its preview text in grey.
QWidget *mergedBody(const chatcore::Message &message, QWidget *parent);

} // namespace sarn
