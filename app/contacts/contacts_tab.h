#pragma once

#include "app/side_server/directory.h"
#include "kit/task.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;

namespace sarn {

class ContactListView;
class ContactsModel;
class EmptyState;
class EntryRow;
class PullRefresh;
class Spinner;

// What the contacts tab holds; it lives and goes with the tab.
struct ContactsTabState {
    // The directory without the signed-in user.
    std::vector<Member> members;
    std::vector<OrgUnit> units;
    // The directory as received, the signed-in user included.
    std::vector<Member> allMembers;
    bool loading = true;
    bool failed = false;
    // Trimmed and lower-cased.
    QString query;
};

// The home's contacts tab: the organisation directory in sections by initial, with the entries
// to the organisation chart, group creation and the joined groups. Creating it loads the
// directory; pulling the list down at its top, or F5, loads it again.
class ContactsTab : public QWidget {
    Q_OBJECT
public:
    explicit ContactsTab(QWidget *parent = nullptr);
    ~ContactsTab() override;

    // Loads the directory and applies the reply; ends once it is applied, or dropped because
    // the tab is gone. Overlapping loads each apply their own reply as it comes.
    kit::Task<> load();

    const ContactsTabState &state() const { return _state; }
    // A pull's reload is running.
    bool pulling() const;
    ContactsModel *model() const { return _model; }

private:
    static kit::Task<> _load(QPointer<ContactsTab> self);
    void apply(std::optional<Directory> reply);
    void rebuild();
    void openMember(const Member &member);

    ContactsTabState _state;
    QLabel *_count;
    QToolButton *_add;
    QLineEdit *_search;
    QWidget *_entries;
    EntryRow *_org;
    QWidget *_orgDivider;
    Spinner *_spinner;
    EmptyState *_failed;
    ContactListView *_list;
    PullRefresh *_pull;
    ContactsModel *_model;
    EmptyState *_noMatch;
    EmptyState *_noColleagues;
    QMetaObject::Connection _remarks;
};

} // namespace sarn
