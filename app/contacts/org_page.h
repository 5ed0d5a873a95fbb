#pragma once

#include "app/contacts/org_tree.h"

#include <QAbstractListModel>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;

namespace sarn {

class ContactListView;
class EmptyState;

// The rows of one level of the organisation chart, or of a search over the whole directory.
class OrgModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Row {
        enum class Kind { unit, header, member } kind = Kind::member;
        const OrgUnit *unit = nullptr;
        const Member *member = nullptr;
        QString text;
        bool showPath = false;
        bool divider = false;
    };

    OrgModel(const OrgTree &tree, bool isTop, QObject *parent = nullptr);

    void setRows(std::vector<Row> rows);
    const Row *rowAt(int row) const;
    // The member rows' display names changed.
    void namesChanged();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    const OrgTree &_tree;
    bool _isTop;
    std::vector<Row> _rows;
};

// One level of the organisation chart: the units below `unitId` (none: the top units), the
// unit's own members and, at the top, the members without a unit; or a search over the whole
// directory by name, user ID or job title. It makes no request: it shows the lists it is given.
class OrgPage : public QWidget {
    Q_OBJECT
public:
    OrgPage(std::vector<Member> members, std::vector<OrgUnit> units,
            std::optional<std::int64_t> unitId, QWidget *parent = nullptr);
    ~OrgPage() override;

    const OrgTree &tree() const { return *_tree; }
    OrgModel *model() const { return _model; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    std::vector<OrgModel::Row> levelRows() const;
    std::vector<OrgModel::Row> searchRows(const QString &query) const;
    void tap(const QModelIndex &index);

    // Held by value so the tree's pointers into them stay valid for the page's life.
    const std::vector<Member> _members;
    const std::vector<OrgUnit> _units;
    const std::optional<std::int64_t> _unitId;
    std::unique_ptr<OrgTree> _tree;
    QLabel *_title;
    QString _titleText;
    QLineEdit *_search;
    QLabel *_crumbs;
    ContactListView *_list;
    OrgModel *_model;
    EmptyState *_noMatch;
    EmptyState *_noMembers;
    QMetaObject::Connection _remarks;
};

} // namespace sarn
