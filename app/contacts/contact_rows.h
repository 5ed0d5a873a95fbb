#pragma once

#include <QAbstractItemView>

#include "app/ui/icons.h"
#include <QImage>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

#include <map>
#include <set>

namespace sarn {

// The row kinds of the directory lists and the roles their models answer; the one delegate
// below paints them all. Qt::DisplayRole is the row's main text.
namespace rows {

enum class Kind { header, person, unit, footer, lookup };

enum Role {
    KindRole = Qt::UserRole + 1,
    SubtitleRole,   // QString under the main text
    TrailingRole,   // QString at the right, small and grey
    AvatarNameRole, // QString; with AvatarIdRole the avatar's letter and colours
    AvatarIdRole,
    FaceRole,    // QString picture address
    IsGroupRole, // bool
    TileRole,    // int IconKind on a tinted square, in place of an avatar
    StrongRole,  // bool: the main text semi-bold
    CheckRole,   // int: -1 no mark, 0 empty circle, 1 check mark
    ChevronRole, // bool
    BusyRole,    // bool: a small spinner in place of the chevron
    DividerRole, // bool: a thin line under the row
    UserIdRole,  // QString
};

constexpr int kAvatar = 40;

} // namespace rows

// Paints the directory rows; avatars show their letter tile until the picture is in.
class ContactRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ContactRowDelegate(QAbstractItemView *view);

    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    const QImage *picture(const QString &url) const;

    QPointer<QAbstractItemView> _view;
};

// A list view for directory rows: no frame, uniform styling, pointer cursor, and `tapped` for a
// left click on a row that is not a header or footer.
class ContactListView : public QListView {
    Q_OBJECT
public:
    explicit ContactListView(QWidget *parent = nullptr);

Q_SIGNALS:
    void tapped(const QModelIndex &index);
};

} // namespace sarn
