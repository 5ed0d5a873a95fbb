/*
 * Searches the colleague directory as the user types and opens a one-to-one chat with the chosen
 * person. The page loads the directory once when it is built and keeps the members by value. Every
 * text change runs rebuild(), which filters them and hands the model pointers into that list. A
 * row after the matches offers the typed text as a user ID, which _byId() asks the IM core about.
 * Both the directory tap and a successful lookup end in _open(). The coroutines hold the page
 * through a QPointer because it can be closed while they wait.
 */
#include "app/contacts/new_chat.h"

#include "app/ui/icons.h"
#include "app/contacts/contact_rows.h"
#include "app/contacts/entry_row.h"
#include "app/contacts/directory_list.h"
#include "app/desktop/chat_pane.h"
#include "app/l10n/l10n.h"
#include "app/navigation.h"
#include "app/signed_in.h"
#include "app/side_server/translator_api.h"
#include "app/ui/app_bar.h"
#include "app/ui/empty_state.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/ui/page_frame.h"
#include "chatcore_kit/src/chat_core.h"
#include "kit/ui/guard.h"
#include "kit/ui/navigator.h"
#include "kit/ui/snack_bar.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace sarn {

bool looksLikeUserID(const QString &text) {
    // Static, so the pattern is compiled once. "li_01" passes, "abc" is too short, and a space or
    // a non-ASCII letter fails.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{4,40}$"));
    return pattern.match(text).hasMatch();
}

// The model stores pointers, not copies, so the members must stay where they are for as long as
// these rows are set.
void ColleagueModel::setResults(std::vector<const Member *> results,
                                std::optional<QString> lookup) {
    beginResetModel();
    _results = std::move(results);
    _lookup = std::move(lookup);
    endResetModel();
}

void ColleagueModel::setLookingUp(bool busy) {
    if (busy == _busy) return;
    _busy = busy;
    // The lookup row sits right after the matches, so its index equals their count: with 3 matches
    // it is row 3. Without that row there is nothing to repaint, but the flag is still kept for
    // later.
    if (_lookup) Q_EMIT dataChanged(index(int(_results.size())), index(int(_results.size())));
}

const Member *ColleagueModel::memberAt(int row) const {
    return row >= 0 && row < int(_results.size()) ? _results[row] : nullptr;
}

int ColleagueModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(_results.size()) + (_lookup ? 1 : 0);
}

QVariant ColleagueModel::data(const QModelIndex &index, int role) const {
    // Past this check the row is within rowCount(), so a null memberAt() below can mean nothing
    // but the lookup row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (const Member *m = memberAt(index.row())) {
        switch (role) {
        case Qt::DisplayRole:
        case rows::AvatarNameRole:
            return displayName(*m);
        case rows::KindRole:
            return int(rows::Kind::person);
        case rows::AvatarIdRole:
        case rows::UserIdRole:
            return m->userID;
        case rows::FaceRole:
            return m->faceURL;
        case rows::SubtitleRole:
            return m->title;
        case rows::DividerRole:
            // The lookup row counts too: with 2 matches and a lookup, row 1 gets a divider because
            // 2 < 3; without the lookup it gets none.
            return index.row() + 1 < rowCount();
        default:
            return {};
        }
    }
    switch (role) {
    case Qt::DisplayRole:
        return tl(QStringLiteral("按用户 ID 查找：{0}"),
                  {_lookup.value_or(QString()).toStdString()});
    case rows::KindRole:
        return int(rows::Kind::lookup);
    case rows::TileRole:
        return int(IconKind::tag);
    case rows::BusyRole:
        return _busy;
    case rows::ChevronRole:
        return !_busy;
    case rows::UserIdRole:
        return _lookup.value_or(QString());
    default:
        return {};
    }
}

AddColleaguePage::AddColleaguePage(QWidget *parent) : QWidget(parent) {
    paintPage(this, QStringLiteral("AddColleaguePage"), Qt::white);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new AppBar(tl(QStringLiteral("添加同事")), true, this));

    SearchBox box =
        searchBox(QStringLiteral("ColleagueSearch"), tl(QStringLiteral("输入姓名或用户 ID")), this);
    _search = box.field;
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        _query = text.trimmed();
        rebuild();
    });
    col->addWidget(box.holder);
    // Focus given to the page goes to the search field; promptStartChat() relies on this.
    setFocusProxy(_search);

    _spinner = new Spinner(28, colors::brand, this);
    _spinner->setObjectName(QStringLiteral("ColleagueSpinner"));
    col->addWidget(_spinner, 1, Qt::AlignCenter);
    _hint = new EmptyState(
        icon(IconKind::personAdd, colors::brand, 34), tl(QStringLiteral("找同事发起聊天")),
        tl(QStringLiteral("输入对方的姓名（或备注）即可搜索；知道用户 ID 也可以直接输入")), {}, {},
        false, this);
    _hint->setObjectName(QStringLiteral("ColleagueHint"));
    col->addWidget(_hint, 1);
    _list = new ContactListView(this);
    _list->setObjectName(QStringLiteral("ColleagueList"));
    _model = new ColleagueModel(this);
    _list->setModel(_model);
    connect(_list, &ContactListView::tapped, this, [this](const QModelIndex &index) {
        if (const Member *m = _model->memberAt(index.row())) {
            _open(m->userID, m->nickname);
            return;
        }
        // No member means the lookup row. A tap during a running lookup is dropped, so one page
        // never has two at once. _byId() takes the ID by value, so further typing does not change
        // what is being asked.
        if (_lookingUp) return;
        kit::launch(_byId(QPointer(this), _query), "user lookup");
    });
    col->addWidget(_list, 1);
    _noMatch = new EmptyState(icon(IconKind::personSearch, colors::brand, 34),
                              tl(QStringLiteral("没有找到同事")),
                              tl(QStringLiteral("换个名字、邮箱或 ID 试试")), {}, {}, true, this);
    _noMatch->setObjectName(QStringLiteral("ColleagueNoMatch"));
    col->addWidget(_noMatch);
    col->addStretch(0);

    // rebuild() touches the spinner, both empty states, the list and the model, whose pointers
    // have no initial values, so it must come after all of them are created.
    rebuild();
    kit::launch(_loadDirectory(QPointer(this)), "colleague directory");
}

kit::Task<> AddColleaguePage::_loadDirectory(QPointer<AddColleaguePage> self) {
    auto fetch = TranslatorApi::directory(SignedIn::I().imToken);
    std::optional<std::vector<Member>> reply = co_await std::move(fetch);
    KIT_GUARD(self);
    // The signed-in user is left out of the list. If their own ID is not known, nobody is
    // filtered.
    const std::optional<QString> me = SignedIn::I().userID;
    // A failed load counts as an empty directory: IDs can still be looked up.
    for (Member &m : reply.value_or(std::vector<Member>()))
        if (!me || m.userID != *me) self->_members.push_back(std::move(m));
    // Until now rebuild() gave the model no rows, so growing _members could not leave it with
    // stale pointers. After this point the list is not changed.
    self->_loading = false;
    self->rebuild();
}

void AddColleaguePage::rebuild() {
    std::vector<const Member *> results;
    std::optional<QString> lookup;
    if (!_query.isEmpty()) {
        // Matching ignores letter case, but the exact test does not. Typing "ANNA1" lists a member
        // "anna1" and still offers the lookup row, since the IDs differ in case.
        const QString q = _query.toLower();
        bool exact = false;
        for (const Member &m : _members) {
            if (m.userID == _query) exact = true;
            if (displayName(m).toLower().contains(q) || m.nickname.toLower().contains(q) ||
                m.userID.toLower().contains(q))
                results.push_back(&m);
        }
        if (looksLikeUserID(_query) && !exact) lookup = _query;
    }
    // While loading, or with an empty query, the model is emptied and the spinner or the hint
    // shows instead. Otherwise either the list or the no-match state is visible.
    const bool offerList = !_loading && !_query.isEmpty();
    _spinner->setVisible(_loading);
    _hint->setVisible(!_loading && _query.isEmpty());
    _model->setResults(offerList ? results : std::vector<const Member *>(),
                       offerList ? lookup : std::nullopt);
    _model->setLookingUp(_lookingUp);
    _list->setVisible(offerList && _model->rowCount() > 0);
    // The lookup row counts as a result. With no matching member, "zz" is too short for an ID and
    // shows this state, while "zzzz" shows the list with the lookup row.
    _noMatch->setVisible(offerList && _model->rowCount() == 0);
}

// The caller passes a live page, so self is used unchecked up to the await; after it the page may
// be gone.
kit::Task<> AddColleaguePage::_byId(QPointer<AddColleaguePage> self, QString id) {
    self->_lookingUp = true;
    self->_model->setLookingUp(true);
    // Found: the first answer has a nickname, even an empty one. An answer without any is a
    // record the core made up for an ID it does not know.
    bool found = false;
    QString name;
    try {
        auto ask = chatcore::ChatCore::iMManager().userManager.getUsersInfo({id.toStdString()});
        std::vector<chatcore::PublicUserInfo> users = co_await std::move(ask);
        if (!users.empty() && users.front().nickname) {
            found = true;
            name = QString::fromStdString(*users.front().nickname);
        }
    } catch (const std::exception &) {
        // A failed request ends like an unknown ID, with the same message.
        found = false;
    }
    KIT_GUARD(self);
    // Cleared before the result is examined, so the row can be tapped again whether or not the
    // user was found.
    self->_lookingUp = false;
    self->_model->setLookingUp(false);
    if (!found) {
        auto *host = kit::SnackBarHost::of(self.data());
        // Reuses the host found from the page and creates one on the window when there is none.
        if (!host) host = new kit::SnackBarHost(self->window());
        host->show(tl(QStringLiteral("用户不存在：{0}"), {id.toStdString()}));
        co_return;
    }
    // An empty nickname titles the chat with the ID.
    self->_open(id, name.isEmpty() ? id : name);
}

void AddColleaguePage::_open(const QString &userID, const QString &title) {
    kit::launch(openChatPane(this, title, userID, std::nullopt), "open chat");
}

kit::Task<> promptStartChat(QWidget *context) {
    auto *nav = context ? kit::Navigator::of(context) : nullptr;
    // Falls back to the application's navigator; with neither, the task ends without creating a
    // page.
    if (!nav) nav = navigatorKey().currentState();
    if (!nav) co_return;
    auto *page = new AddColleaguePage();
    auto shown = nav->push(page);
    // Focus has to be set before the await, which does not resume until the page closes.
    page->setFocus();
    co_await std::move(shown);
}

} // namespace sarn
