#pragma once

#include "app/forward_target.h"
#include "app/ui/delegate_faces.h"
#include "kit/task.h"

#include <QAbstractListModel>
#include <QImage>
#include <QPointer>
#include <QStyledItemDelegate>

#include <map>
#include <set>
#include <vector>

namespace sarn {

// One row of the forward picker: the section header or a target.
struct ForwardRow {
    enum class Kind { header, target };
    Kind kind = Kind::target;
    // The header's text, or the target.
    QString header;
    FwdTarget target;
    // The target is selected (multi-select mode).
    bool ticked = false;
};

// The picker's rows. Qt::DisplayRole is the header text or the target's name.
class ForwardModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // int ForwardRow::Kind
        KeyRole,                     // QString, the target's key
        TickRole,                    // int: -1 no mark, 0 empty circle, 1 ticked
        FaceRole,                    // QString
        AvatarIdRole,                // QString: groupID, else userID, else name
        IsGroupRole,                 // bool
    };

    using QAbstractListModel::QAbstractListModel;

    // `marks`: the rows carry selection marks.
    void setRows(std::vector<ForwardRow> rows, bool marks);
    const std::vector<ForwardRow> &rows() const { return _rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    std::vector<ForwardRow> _rows;
    bool _marks = false;
};

// Paints the picker's rows: headers on a tinted band; targets with their mark, avatar and name,
// a thin divider under each row but the last.
class ForwardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;
    static constexpr int kHeaderHeight = 32;
    static constexpr int kAvatar = 40;

    explicit ForwardDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

Q_SIGNALS:
    // An avatar picture arrived; the view repaints.
    void faceLoaded();

private:
    const QImage *face(const QString &url) const { return _faces->face(url); }

    DelegateFaces *_faces;
};

} // namespace sarn
