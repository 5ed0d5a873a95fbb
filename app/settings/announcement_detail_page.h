#pragma once

#include "app/stores/announcements.h"

#include <QWidget>

class QVBoxLayout;

namespace sarn {

// One announcement: the title, the time and publisher, and its content blocks (text, pictures
// of the side server, http(s) links); without blocks, the body as one paragraph. Once it has
// been drawn it marks the announcement read in the store, once.
class AnnouncementDetailPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBlockGap = 14;
    // A text block: its font size in pixels and its line height as a multiple of it.
    static constexpr double kParagraphPx = 15.5;
    static constexpr double kParagraphLineHeight = 1.6;

    explicit AnnouncementDetailPage(Announcement announcement, QWidget *parent = nullptr);

    const Announcement &announcement() const { return _announcement; }
    // The view of one content block; none for a block that shows nothing.
    QWidget *_block(const kit::Value &block, QWidget *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Announcement _announcement;
    QWidget *_title;
    bool _markQueued = false;
};

// The detail page of the announcement `id` as the store holds it; a page of the bare id when the
// store does not hold it.
QWidget *announcementDetailFor(const QString &id);

} // namespace sarn
