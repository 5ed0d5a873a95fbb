#pragma once

#include "app/side_server/directory.h"
#include "kit/task.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLineEdit;

namespace sarn {

class ContactListView;
class EmptyState;
class Spinner;

// Whether `text` can be a user ID: 4 to 40 ASCII letters, digits, underscores or hyphens.
bool looksLikeUserID(const QString &text);

// The matches of the colleague search and, last, the row that looks a user ID up.
class ColleagueModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // `lookup`: the user ID the lookup row offers, none without that row.
    void setResults(std::vector<const Member *> results, std::optional<QString> lookup);
    void setLookingUp(bool busy);
    // None for the lookup row.
    const Member *memberAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    std::vector<const Member *> _results;
    std::optional<QString> _lookup;
    bool _busy = false;
};

// Finds a colleague by name or user ID and opens the one-to-one conversation; a user ID that is
// not in the directory can be looked up in the IM core.
class AddColleaguePage : public QWidget {
    Q_OBJECT
public:
    explicit AddColleaguePage(QWidget *parent = nullptr);

    bool loading() const { return _loading; }
    bool lookingUp() const { return _lookingUp; }
    ColleagueModel *model() const { return _model; }

private:
    static kit::Task<> _loadDirectory(QPointer<AddColleaguePage> self);
    static kit::Task<> _byId(QPointer<AddColleaguePage> self, QString id);
    void _open(const QString &userID, const QString &title);
    void rebuild();

    std::vector<Member> _members;
    bool _loading = true;
    // Trimmed, letter case kept.
    QString _query;
    bool _lookingUp = false;
    QLineEdit *_search;
    Spinner *_spinner;
    EmptyState *_hint;
    EmptyState *_noMatch;
    ContactListView *_list;
    ColleagueModel *_model;
};

// Pushes the colleague search on the navigator of `context`; ends when it closes.
kit::Task<> promptStartChat(QWidget *context);

} // namespace sarn
