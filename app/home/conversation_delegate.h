#pragma once

#include "app/ui/delegate_faces.h"
#include "kit/task.h"

#include <QImage>
#include <QPointer>
#include <QStyledItemDelegate>

#include <map>
#include <set>

namespace sarn {

class ConversationModel;

// What a tile shows besides the conversation itself.
struct TileContext {
    // The key of the conversation shown in the content pane, empty when none is.
    QString selectedKey;
    std::optional<QString> myID;
};

// Paints one conversation tile: avatar, title, time, draft or preview, mute mark, unread pill,
// and the divider under every tile but the last. Every tile has the same height, so the view
// never measures rows.
class ConversationDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kHeight = 72;
    static constexpr int kAvatar = 48;
    static constexpr int kPadding = 16;

    ConversationDelegate(ConversationModel *model, QObject *parent = nullptr);

    TileContext context;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The texts of a row as the tile shows them, for tests: title, time, second line (with
    // "[草稿] " in front of a draft), the badge ("" without one) and whether the mute mark shows.
    struct Texts {
        QString title;
        QString time;
        QString line;
        QString badge;
        bool muted = false;
        bool draft = false;
    };
    Texts textsOf(int row) const;

Q_SIGNALS:
    // A face picture arrived; the view repaints.
    void faceLoaded();

private:
    QString faceOf(int row) const;
    const QImage *face(const QString &url) const { return _faces->face(url); }

    ConversationModel *_model;
    DelegateFaces *_faces;
};

} // namespace sarn
