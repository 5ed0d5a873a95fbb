/*
 * Offers the recent conversations, and in pick-one mode the directory members too, as targets, and
 * hands the choice back through the navigator. pick() pushes the page and waits; complete() pops
 * it with the choice packed by toValue(), which fromValue() unpacks on the waiting side. A change
 * of search text, ticks, merge switch or members updates its own field and then calls rebuild(),
 * which works out the whole list afresh from _query, _selected, _members and the current
 * conversations. The coroutines can resume after the page is gone, so past a wait they reach it
 * through a QPointer.
 */
#include "app/tools/forward_page.h"

#include "app/l10n/l10n.h"
#include "app/navigation.h"
#include "app/session/im_service.h"
#include "app/side_server/translator_api.h"
#include "app/signed_in.h"
#include "app/stores/people.h"
#include "app/stores/remarks.h"
#include "app/tools/forward_rows.h"
#include "app/tools/tool_parts.h"
#include "app/ui/app_bar.h"
#include "app/ui/theme.h"
#include "app/ui/page_frame.h"
#include "kit/ui/guard.h"
#include "kit/ui/navigator.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>

namespace sarn {

namespace {

// IM conversation types that are offered besides any conversation with a group ID: one to one
// and group.
constexpr std::int64_t kSingleChat = 1;
constexpr std::int64_t kGroupChat = 3;

QString qs(const std::optional<std::string> &s) {
    return s ? QString::fromStdString(*s) : QString();
}

// An empty string counts as absent, so a conversation whose groupID is "" is not taken for a
// group.
std::optional<QString> nonEmpty(const std::optional<std::string> &s) {
    if (!s || s->empty()) return std::nullopt;
    return QString::fromStdString(*s);
}

// Can still return null when the root navigator has no state; callers have to check.
kit::Navigator *navigatorFor(QWidget *context) {
    if (auto *nav = context ? kit::Navigator::of(context) : nullptr) return nav;
    return navigatorKey().currentState();
}

kit::Value optText(const std::optional<QString> &s) {
    return s ? kit::Value(s->toStdString()) : kit::Value(nullptr);
}

// A missing key and any value that is not a string, including the null that optText() writes, read
// as none.
std::optional<QString> readOpt(const kit::Value &obj, const char *key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return kit::toQString(it->get<std::string>());
}

QPushButton *barTextButton(const QString &text, QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; font-size: 15px; "
                                    "font-weight: 600; padding: 0 8px; }")
                         .arg(colors::brand.name()));
    return b;
}

} // namespace

// The order matters at the end: rebuild() uses _model, so it runs once the widgets exist.
// _mergeSwitch stays null unless several messages go, and _send stays null in pick-one mode.
ForwardPage::ForwardPage(int count, std::optional<QString> title, std::optional<QString> subtitle,
                         bool pickOne, QWidget *parent)
    : QWidget(parent), _count(count), _pickOne(pickOne) {
    paintPage(this, QStringLiteral("ForwardPage"), Qt::white);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *bar = new AppBar(title.value_or(tl(QStringLiteral("转发给"))), true, this);
    if (!_pickOne) {
        auto *contacts = barTextButton(tl(QStringLiteral("通讯录")), bar);
        contacts->setObjectName(QStringLiteral("ForwardContacts"));
        connect(contacts, &QPushButton::clicked, this,
                [this] { kit::launch(_addContacts(), "forward contacts"); });
        if (auto *row = qobject_cast<QHBoxLayout *>(bar->layout())) row->addWidget(contacts);
    }
    col->addWidget(bar);

    auto *searchRow = new QWidget(this);
    auto *searchLayout = new QVBoxLayout(searchRow);
    searchLayout->setContentsMargins(16, 4, 16, 8);
    _search = new SearchField(tl(QStringLiteral("搜索")), searchRow);
    _search->setObjectName(QStringLiteral("ForwardSearch"));
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Kept trimmed and lower-cased here, so rebuild() only has to lower-case the names it
        // compares with; a query of blanks becomes empty and filters nothing.
        _query = text.trimmed().toLower();
        rebuild();
    });
    searchLayout->addWidget(_search);
    col->addWidget(searchRow);

    if (subtitle) {
        auto *sub = new ElidedLabel(*subtitle, 2, this);
        sub->setObjectName(QStringLiteral("ForwardSubtitle"));
        sub->setContentsMargins(16, 0, 16, 8);
        sub->setStyleSheet(
            QStringLiteral("color: %1; font-size: 13px;").arg(colors::textSecondary.name()));
        col->addWidget(sub);
    }

    if (_count > 1) {
        auto *mergeRow = new QWidget(this);
        mergeRow->setObjectName(QStringLiteral("ForwardMergeRow"));
        auto *row = new QHBoxLayout(mergeRow);
        row->setContentsMargins(16, 6, 16, 10);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *label = new kit::PlainLabel(tl(QStringLiteral("合并成一条聊天记录")), mergeRow);
        label->setStyleSheet(
            QStringLiteral("color: %1; font-size: 15px;").arg(colors::text.name()));
        auto *note = new kit::PlainLabel(tl(QStringLiteral("关闭则逐条发送")), mergeRow);
        note->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px;").arg(colors::textSecondary.name()));
        texts->addWidget(label);
        texts->addWidget(note);
        row->addLayout(texts, 1);
        _mergeSwitch = new ToggleSwitch(mergeRow);
        _mergeSwitch->setObjectName(QStringLiteral("ForwardMerge"));
        // Set before the signal is connected: the toggled handler calls rebuild(), and _model has
        // not been assigned at this point.
        _mergeSwitch->setChecked(_merge);
        connect(_mergeSwitch, &QAbstractButton::toggled, this, [this](bool on) {
            _merge = on;
            rebuild();
        });
        row->addWidget(_mergeSwitch, 0, Qt::AlignVCenter);
        col->addWidget(mergeRow);
    }

    _model = new ForwardModel(this);
    auto *delegate = new ForwardDelegate(this);
    _list = new QListView(this);
    _list->setObjectName(QStringLiteral("ForwardList"));
    _list->setModel(_model);
    _list->setItemDelegate(delegate);
    _list->setFrameShape(QFrame::NoFrame);
    // The view's own selection is off because the ticks live in _selected, which keeps their order
    // and outlasts a reset of the model.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setMouseTracking(true);
    _list->setCursor(Qt::PointingHandCursor);
    // A face may arrive after its row was painted; repainting the viewport makes it show.
    connect(delegate, &ForwardDelegate::faceLoaded, _list->viewport(),
            qOverload<>(&QWidget::update));
    connect(_list, &QListView::clicked, this, [this](const QModelIndex &i) { tap(i.row()); });
    col->addWidget(_list, 1);

    if (!_pickOne) {
        auto *bottom = new QWidget(this);
        auto *b = new QVBoxLayout(bottom);
        b->setContentsMargins(16, 8, 16, 12);
        _send = new QPushButton(bottom);
        _send->setObjectName(QStringLiteral("ForwardSend"));
        _send->setFixedHeight(46);
        _send->setCursor(Qt::PointingHandCursor);
        _send->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: #ffffff; border: none; "
                           "border-radius: 12px; font-size: 15px; font-weight: 600; } "
                           "QPushButton:disabled { background: %2; color: %3; }")
                .arg(colors::brand.name(), colors::divider.name(), colors::textSecondary.name()));
        connect(_send, &QPushButton::clicked, this, [this] {
            if (!_selected.empty()) complete(result());
        });
        b->addWidget(_send);
        col->addWidget(bottom);
    }

    // Focus given to the page, as pick() does after the push, lands in the search field.
    setFocusProxy(_search);
    rebuild();
    // The recent conversations are already listed by the rebuild() above, so the page is usable
    // while the directory loads.
    if (_pickOne) kit::launch(_loadDir(), "forward directory");
}

kit::Task<std::optional<ForwardResult>> ForwardPage::pick(QWidget *context, int count,
                                                          std::optional<QString> title,
                                                          std::optional<QString> subtitle,
                                                          bool pickOne) {
    kit::Navigator *nav = navigatorFor(context);
    // Checked before the page is created, so there is no unowned widget to dispose of on this
    // path.
    if (!nav) co_return std::nullopt;
    auto *page = new ForwardPage(count, std::move(title), std::move(subtitle), pickOne);
    auto shown = nav->push(page);
    page->setFocus();
    const kit::Value answer = co_await std::move(shown);
    // Only an object with a target array counts as an answer; whatever else the page closes with
    // becomes none.
    co_return fromValue(answer);
}

std::vector<FwdTarget> ForwardPage::_recent() const {
    std::vector<FwdTarget> out;
    for (const auto &c : ImService::I().conversations) {
        const auto type = c.conversationType.value_or(0);
        const auto groupID = nonEmpty(c.groupID);
        // Types 1 and 3 pass, and so does any other type that carries a group ID.
        if (type != kSingleChat && type != kGroupChat && !groupID) continue;
        FwdTarget t;
        // The group ID decides before the type does: a conversation with both IDs becomes a group
        // target and its user ID is dropped.
        if (groupID) {
            t.groupID = groupID;
            t.name = c.showName ? qs(c.showName) : *groupID;
            t.faceURL = c.faceURL ? std::optional<QString>(qs(c.faceURL)) : std::nullopt;
            out.push_back(std::move(t));
            continue;
        }
        const auto userID = nonEmpty(c.userID);
        // With neither a group ID nor a user ID there is nothing to send to, so the conversation
        // is left out.
        if (!userID) continue;
        t.userID = userID;
        // The user's own remark wins over the conversation's name, and the ID is used when there
        // is neither.
        if (auto remark = Remarks::I().of(*userID))
            t.name = *remark;
        else
            t.name = c.showName ? qs(c.showName) : *userID;
        // A non-empty face from People comes first, then the one stored with the conversation;
        // with neither, faceURL stays unset.
        if (auto face = People::I().face(*userID); face && !face->isEmpty())
            t.faceURL = face;
        else if (c.faceURL)
            t.faceURL = qs(c.faceURL);
        out.push_back(std::move(t));
    }
    return out;
}

kit::Task<> ForwardPage::_loadDir() {
    QPointer<ForwardPage> self(this);
    _loadingDir = true;
    auto fetch = TranslatorApi::directory(SignedIn::I().imToken);
    std::optional<std::vector<Member>> reply = co_await std::move(fetch);
    KIT_GUARD(self);
    // Cleared before the reply is looked at, so a failed request ends the loading state as well.
    // _members then stays as it was.
    self->_loadingDir = false;
    if (!reply) co_return;
    const std::optional<QString> me = SignedIn::I().userID;
    // Pairs each member with the lower-cased nickname, so the sort does not have to convert it
    // again at every comparison. "Bob" and "amy" come out as amy, Bob. The signed-in user is left
    // out, as nobody forwards to themselves from the directory.
    std::vector<std::pair<QString, Member>> keyed;
    for (Member &m : *reply)
        if (!me || m.userID != *me) keyed.emplace_back(m.nickname.toLower(), std::move(m));
    // Plain code-unit order of the lower-cased nicknames; equal ones keep the directory's order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    self->_members.clear();
    for (auto &k : keyed)
        self->_members.push_back(std::move(k.second));
    self->rebuild();
}

kit::Task<> ForwardPage::_addContacts() {
    // The picker is a hook that may be unset; the button then does nothing.
    if (!screens().pickMembers) co_return;
    QPointer<ForwardPage> self(this);
    auto picking = screens().pickMembers(this, {}, tl(QStringLiteral("通讯录")));
    const std::optional<std::vector<QString>> picked = co_await std::move(picking);
    KIT_GUARD(self);
    // Backing out of the picker leaves the ticks alone.
    if (!picked) co_return;
    // Names as the recent list shows them, so that a person picked here reads the same as in their
    // own row. Groups are skipped because the picker returns user IDs.
    std::map<QString, QString> recentNames;
    for (const FwdTarget &t : self->_recent())
        if (t.userID && !t.groupID) recentNames.emplace(*t.userID, t.name);
    for (const QString &id : *picked) {
        FwdTarget t;
        t.userID = id;
        // The name comes from the recent list, else the remark, else the bare ID.
        if (auto it = recentNames.find(id); it != recentNames.end())
            t.name = it->second;
        else
            t.name = Remarks::I().of(id).value_or(id);
        self->put(std::move(t));
    }
    self->rebuild();
}

// Keeps keys unique in _selected. A known key has its target replaced in place, so with A, B
// ticked, putting A again leaves the order A, B; a new key goes to the end.
void ForwardPage::put(FwdTarget target) {
    const QString key = target.key();
    for (auto &entry : _selected)
        if (entry.first == key) {
            entry.second = std::move(target);
            return;
        }
    _selected.emplace_back(key, std::move(target));
}

bool ForwardPage::isSelected(const QString &key) const {
    return std::any_of(_selected.begin(), _selected.end(),
                       [&](const auto &e) { return e.first == key; });
}

void ForwardPage::tap(int row) {
    const auto &rows = _model->rows();
    if (row < 0 || row >= int(rows.size())) return;
    // A copy rather than a reference, so the target does not depend on the model's rows, which
    // rebuild() replaces.
    const ForwardRow r = rows[std::size_t(row)];
    // Headers hold no target and must never reach the selection.
    if (r.kind != ForwardRow::Kind::target) return;
    if (_pickOne) {
        complete(ForwardResult{{r.target}, false});
        return;
    }
    const QString key = r.target.key();
    auto it = std::find_if(_selected.begin(), _selected.end(),
                           [&](const auto &e) { return e.first == key; });
    // Unticking removes the entry, so ticking it again puts it last: A, B, then A twice, gives B,
    // A.
    if (it != _selected.end())
        _selected.erase(it);
    else
        put(r.target);
    rebuild();
}

ForwardResult ForwardPage::result() const {
    ForwardResult r;
    for (const auto &e : _selected)
        r.targets.push_back(e.second);
    // _merge starts out true even when no switch is shown, so the count has to be tested too: one
    // message always gives false.
    r.merge = _merge && _count > 1;
    return r;
}

// Pops only while this page is on top. Otherwise a second tap during closing, or a call while
// another page covers this one, would close the wrong page with this result.
void ForwardPage::complete(const ForwardResult &result) {
    if (auto *nav = kit::Navigator::of(this); nav && nav->top() == this) nav->pop(toValue(result));
}

// Row order is: ticked targets without a recent conversation, recent ones that match the search,
// then in pick-one mode the header and the matching directory members. Ticks are read from
// _selected, so they survive filtering.
void ForwardPage::rebuild() {
    const std::vector<FwdTarget> recent = _recent();
    std::set<QString> recentKeys;
    std::set<QString> recentUsers;
    // Both sets cover all recent conversations, not just the matching ones. A ticked conversation
    // that the search hides is therefore not moved to the top; it stays ticked and counted on the
    // send button.
    for (const FwdTarget &t : recent) {
        recentKeys.insert(t.key());
        if (t.userID) recentUsers.insert(*t.userID);
    }
    std::vector<ForwardRow> rows;
    auto addTarget = [&](const FwdTarget &t) {
        ForwardRow row;
        row.target = t;
        row.ticked = isSelected(t.key());
        rows.push_back(std::move(row));
    };
    // People ticked through the contacts button who have no recent conversation stay on top,
    // whatever the search.
    for (const auto &e : _selected)
        if (!recentKeys.count(e.first)) addTarget(e.second);
    // Counts only matching recent rows, since the header is there to divide two parts. With 3
    // recent matches and 5 members it appears; with 0 and 5, or 3 and 0, it does not.
    std::size_t recentShown = 0;
    for (const FwdTarget &t : recent)
        if (_query.isEmpty() || t.name.toLower().contains(_query)) {
            addTarget(t);
            ++recentShown;
        }
    if (_pickOne) {
        std::vector<FwdTarget> members;
        for (const Member &m : _members) {
            // Someone with a recent one-to-one conversation is not repeated among the members.
            if (recentUsers.count(m.userID)) continue;
            // Members are found by nickname or by user ID, either one containing the query.
            if (!_query.isEmpty() && !m.nickname.toLower().contains(_query) &&
                !m.userID.toLower().contains(_query))
                continue;
            FwdTarget t;
            t.userID = m.userID;
            t.name = Remarks::I().of(m.userID).value_or(m.nickname);
            t.faceURL = m.faceURL;
            members.push_back(std::move(t));
        }
        if (recentShown > 0 && !members.empty()) {
            ForwardRow header;
            header.kind = ForwardRow::Kind::header;
            header.header = tl(QStringLiteral("通讯录"));
            rows.push_back(std::move(header));
        }
        for (const FwdTarget &t : members)
            addTarget(t);
    }
    // Pick-one mode passes false, so no tick circles are drawn.
    _model->setRows(std::move(rows), !_pickOne);

    if (_send) {
        // Counts all ticks, including those the search hides, since result() sends them all. At 0
        // the number is dropped and the button disabled.
        const int n = int(_selected.size());
        _send->setText(n ? tl(QStringLiteral("发送({0})"), {n}) : tl(QStringLiteral("发送")));
        _send->setEnabled(n > 0);
    }
    // A real change emits toggled, whose handler calls rebuild() again; comparing first avoids
    // that when both already agree.
    if (_mergeSwitch && _mergeSwitch->isChecked() != _merge) _mergeSwitch->setChecked(_merge);
}

// Absent fields are written as null instead of being left out. The keys have to match those
// fromValue() reads.
kit::Value ForwardPage::toValue(const ForwardResult &result) {
    kit::Value targets = kit::Value::array();
    for (const FwdTarget &t : result.targets)
        targets.push_back({{"userID", optText(t.userID)},
                           {"groupID", optText(t.groupID)},
                           {"faceURL", optText(t.faceURL)},
                           {"name", t.name.toStdString()}});
    return {{"targets", std::move(targets)}, {"merge", result.merge}};
}

std::optional<ForwardResult> ForwardPage::fromValue(const kit::Value &value) {
    if (!value.is_object()) return std::nullopt;
    auto targets = value.find("targets");
    if (targets == value.end() || !targets->is_array()) return std::nullopt;
    // From here on the answer counts as given, even with an empty target list. Entries that are
    // not objects are skipped, and a merge flag that is missing or not a boolean reads as false.
    ForwardResult r;
    for (const auto &t : *targets) {
        if (!t.is_object()) continue;
        FwdTarget target;
        target.userID = readOpt(t, "userID");
        target.groupID = readOpt(t, "groupID");
        target.faceURL = readOpt(t, "faceURL");
        target.name = readOpt(t, "name").value_or(QString());
        r.targets.push_back(std::move(target));
    }
    auto merge = value.find("merge");
    r.merge = merge != value.end() && merge->is_boolean() && merge->get<bool>();
    return r;
}

} // namespace sarn
