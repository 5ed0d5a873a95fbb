#pragma once

#include "app/side_server/directory.h"
#include "kit/task.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <set>
#include <vector>

class QLineEdit;
class QPushButton;

namespace kit {
class Navigator;
}

namespace sarn {

class ContactListView;
class EmptyState;
class Spinner;

// The colleagues a picker offers, matched and shown by directory nickname (aliases play no
// part), each with its tick.
class PickerModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setShown(std::vector<const Member *> shown);
    void setSelected(const std::vector<QString> *selected);
    // The ticks changed.
    void refreshMarks();
    const Member *memberAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    std::vector<const Member *> _shown;
    const std::vector<QString> *_selected = nullptr;
};

// A page on which the user ticks colleagues; "完成" closes it with the ticked user IDs in
// ticking order. Leaving it any other way gives none.
class MemberPickerPage : public QWidget {
    Q_OBJECT
public:
    MemberPickerPage(std::set<QString> excluded, QString title, QWidget *parent = nullptr);

    // Pushes a picker on `nav` and waits for its result: at least one ID, or none.
    static kit::Task<std::optional<std::vector<QString>>>
    pick(kit::Navigator *nav, std::set<QString> excluded, QString title);

    // Reloads the offered colleagues; the retry action runs it too.
    kit::Task<> load();

    const std::vector<Member> &members() const { return _members; }
    const std::vector<QString> &selected() const { return _selected; }
    bool loading() const { return _loading; }
    bool failed() const { return _failed; }
    PickerModel *model() const { return _model; }

    void toggle(const QString &userID);

private:
    static kit::Task<> _load(QPointer<MemberPickerPage> self);
    void rebuild();
    void finish();

    const std::set<QString> _excluded;
    std::vector<Member> _members;
    // In ticking order.
    std::vector<QString> _selected;
    QString _query;
    bool _loading = true;
    bool _failed = false;
    QPushButton *_done;
    QLineEdit *_search;
    Spinner *_spinner;
    EmptyState *_failure;
    QWidget *_none;
    ContactListView *_list;
    PickerModel *_model;
};

} // namespace sarn
