#pragma once

#include "app/chat/rows/bubble_parts.h"
#include "chatcore_kit/src/models/message.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace kit {
class NetworkImageView;
}

namespace sarn {

// What a picture or video bubble shows while it is drawn.
enum class MediaShows { local, network, placeholder, checking };

// The bubble of a picture: 200 px wide and as high as `pictureBubbleHeight`, before anything
// loads. The local source picture (own messages only, read off the UI thread), else the
// thumbnail from the network, else the placeholder "图片".
class PictureBubble : public BubbleFrame {
    Q_OBJECT
public:
    struct Addresses {
        QString thumb; // snapshot, else source, else ""
        QString full;  // source, else the thumbnail
    };
    static Addresses addressesOf(const chatcore::Message &message);

    // `localPath`: the source picture when the rows may use it.
    PictureBubble(const chatcore::Message &message, std::optional<QString> localPath,
                  QWidget *parent = nullptr);
    MediaShows shows() const { return _shows; }
    kit::NetworkImageView *network() const { return _network; }

private:
    void showNetworkOrPlaceholder();

    Addresses _addresses;
    MediaShows _shows = MediaShows::placeholder;
    QWidget *_content = nullptr;
    kit::NetworkImageView *_network = nullptr;
};

// The bubble of a video: its still 200 px wide and as high as `videoBubbleHeight`, a play mark
// in the middle and the duration in the bottom right corner.
class VideoBubble : public BubbleFrame {
    Q_OBJECT
public:
    VideoBubble(const chatcore::Message &message, std::optional<QString> localStill,
                QWidget *parent = nullptr);
    MediaShows shows() const { return _shows; }
    QString durationText() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showNetworkOrPlaceholder();
    void place();

    QString _stillUrl;
    MediaShows _shows = MediaShows::placeholder;
    QWidget *_content = nullptr;
    QWidget *_mark = nullptr;
    QWidget *_duration = nullptr;
};

} // namespace sarn
