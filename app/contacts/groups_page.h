#pragma once

#include "chatcore_kit/src/models/group_info.h"
#include "kit/task.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace sarn {

class ContactListView;
class EmptyState;
class Spinner;

// The groups the user has joined, in the order the IM core gives them.
class GroupsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setGroups(std::vector<chatcore::GroupInfo> groups);
    const chatcore::GroupInfo *groupAt(int row) const;
    // The group's name, its id when it has none; an empty name stays empty.
    static QString rowName(const chatcore::GroupInfo &group);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    std::vector<chatcore::GroupInfo> _groups;
};

// The joined groups, loaded once per opening; a failed load shows the empty notice.
class GroupsPage : public QWidget {
    Q_OBJECT
public:
    explicit GroupsPage(QWidget *parent = nullptr);

    // None while the list has not arrived.
    const std::optional<std::vector<chatcore::GroupInfo>> &groups() const { return _groups; }

private:
    static kit::Task<> _load(QPointer<GroupsPage> self);
    void rebuild();

    std::optional<std::vector<chatcore::GroupInfo>> _groups;
    Spinner *_spinner;
    EmptyState *_empty;
    ContactListView *_list;
    GroupsModel *_model;
};

} // namespace sarn
