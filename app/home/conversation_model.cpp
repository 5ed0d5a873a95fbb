/*
 * Keeps a flat Qt list model of conversations in step with a source list, and works out the
 * titles, keys, badge texts and search matches that go with them. A row is an id hash and a
 * pointer to a copy held in _records, so reordering rows leaves the copies where they are. sync
 * compares the rows with a whole new list, settles their order by id and then refreshes contents;
 * apply works from index lists of what changed, one conversation at a time. Both edit the row
 * order between matching begin and end calls, which attached views depend on.
 */
#include "app/home/conversation_model.h"

#include "app/session/im_service.h"
#include "app/stores/remarks.h"
#include "app/text/message_preview.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_set>

namespace sarn {

namespace {

QString qs(const std::optional<std::string> &s) {
    return s ? QString::fromStdString(*s) : QString();
}

} // namespace

bool isGroupConversation(const chatcore::ConversationInfo &c) {
    return c.groupID && !c.groupID->empty();
}

// The prefix keeps a group and a user with the same id apart, as "g:7" and "u:7".
QString conversationKey(const chatcore::ConversationInfo &c) {
    return isGroupConversation(c) ? QStringLiteral("g:") + qs(c.groupID)
                                  : QStringLiteral("u:") + qs(c.userID);
}

QString conversationOpenTitle(const chatcore::ConversationInfo &c) {
    return QString::fromStdString(c.showName.value_or(c.conversationID));
}

QString conversationTitle(const chatcore::ConversationInfo &c) {
    if (isGroupConversation(c)) return conversationOpenTitle(c);
    return Remarks::I().name(qs(c.userID), conversationOpenTitle(c));
}

QString badgeText(std::int64_t count) {
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

bool matchesQuery(const chatcore::ConversationInfo &c, const QString &query,
                  const std::optional<QString> &myID) {
    if (query.isEmpty()) return true;
    if (qs(c.showName).toLower().contains(query)) return true;
    return previewOf(c.latestMsg, isGroupConversation(c), myID).toLower().contains(query);
}

ConversationModel::ConversationModel(QObject *parent) : QAbstractListModel(parent) {}

int ConversationModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant ConversationModel::data(const QModelIndex &index, int role) const {
    // at() indexes _rows without a range check, so an out-of-range index has to be turned away
    // here.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto &c = at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return conversationTitle(c);
    case KeyRole:
        return conversationKey(c);
    case ConversationIDRole:
        return QString::fromStdString(c.conversationID);
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationModel::roleNames() const {
    auto names = QAbstractListModel::roleNames();
    names[KeyRole] = "key";
    names[ConversationIDRole] = "conversationID";
    return names;
}

// The row's pointer is taken before the record moves into _records. The map may rehash later, but
// the record stays at its heap address, so the pointer holds until forget() erases the entry.
ConversationModel::Row ConversationModel::rowFor(const chatcore::ConversationInfo &c) {
    auto record = std::make_unique<chatcore::ConversationInfo>(c);
    const Row row{std::hash<std::string>{}(c.conversationID), record.get()};
    _records.emplace(row.c, std::move(record));
    return row;
}

void ConversationModel::forget(const Row &row) { _records.erase(row.c); }

int ConversationModel::rowOf(const std::string &conversationID) const {
    const std::size_t hash = std::hash<std::string>{}(conversationID);
    for (std::size_t i = 0; i < _rows.size(); ++i)
        if (_rows[i].hash == hash && _rows[i].c->conversationID == conversationID) return int(i);
    return -1;
}

void ConversationModel::touchAll() {
    if (_rows.empty()) return;
    Q_EMIT dataChanged(index(0), index(int(_rows.size()) - 1));
}

// Ids in `shown` must be distinct, since rows are matched by id alone. An empty `shown` ends with
// removeGone dropping all rows.
void ConversationModel::sync(const std::vector<const chatcore::ConversationInfo *> &shown) {
    const int m = int(shown.size());
    if (_rows.empty() && m > 0) {
        beginInsertRows({}, 0, m - 1);
        _rows.reserve(shown.size());
        for (const auto *c : shown)
            _rows.push_back(rowFor(*c));
        endInsertRows();
        return;
    }
    // The rows that kept their place at both ends need no structural change; a new message
    // usually moves one conversation to the top, which leaves a short window in between.
    int lo = 0;
    int hi = int(_rows.size());
    int shownHi = m;
    while (lo < hi && lo < m &&
           _rows[std::size_t(lo)].c->conversationID == shown[lo]->conversationID)
        ++lo;
    // The bounds against lo keep the tail out of the matched front: for rows A B and shown A, lo
    // is 1 and the tail stops at once, which leaves B to be removed.
    while (hi > lo && shownHi > lo &&
           _rows[std::size_t(hi - 1)].c->conversationID == shown[shownHi - 1]->conversationID) {
        --hi;
        --shownHi;
    }
    // Two empty windows mean the ids already agree. removeGone must run before arrange, which
    // counts on the rows left in the window all being wanted.
    if ((lo < hi || lo < shownHi) && !moveOne(lo, hi, shown, shownHi)) {
        removeGone(lo, hi, shown, shownHi);
        arrange(lo, hi, shown, shownHi);
    }
    int dirtyFrom = -1;
    // The rows now carry the ids of `shown` in order, so i means the same conversation in both.
    // The loop goes one past the end to close a run that reaches the last row: with m = 5 and rows
    // 2 to 4 changed, i = 5 emits one dataChanged for 2 to 4.
    for (int i = 0; i <= m; ++i) {
        const bool dirty = i < m && !sameConversation(*_rows[std::size_t(i)].c, *shown[i]);
        if (dirty) {
            *_rows[std::size_t(i)].c = *shown[i];
            if (dirtyFrom < 0) dirtyFrom = i;
        } else if (dirtyFrom >= 0) {
            Q_EMIT dataChanged(index(dirtyFrom), index(i - 1));
            dirtyFrom = -1;
        }
    }
}

// The common change, one conversation moving up (a new message) or down (unpinned), found by
// comparing ids only: [lo, hi) is then one row moved from one end of the window to the other.
bool ConversationModel::moveOne(int lo, int hi,
                                const std::vector<const chatcore::ConversationInfo *> &shown,
                                int shownHi) {
    // Windows of unequal length mean something was added or removed; a window of one row is a
    // replacement, as its two ids already differ.
    if (hi != shownHi || hi - lo < 2) return false;
    const auto id = [this](int i) -> const std::string & {
        return _rows[std::size_t(i)].c->conversationID;
    };
    // Moving up: rows A B C D against D A B C. The last row must be the first one wanted, and the
    // others must sit one place further down in `shown`.
    if (id(hi - 1) == shown[lo]->conversationID) {
        for (int i = lo; i < hi - 1; ++i)
            if (id(i) != shown[i + 1]->conversationID) return false;
        beginMoveRows({}, hi - 1, hi - 1, {}, lo);
        std::rotate(_rows.begin() + lo, _rows.begin() + hi - 1, _rows.begin() + hi);
        endMoveRows();
        return true;
    }
    if (id(lo) == shown[hi - 1]->conversationID) {
        for (int i = lo + 1; i < hi; ++i)
            if (id(i) != shown[i - 1]->conversationID) return false;
        // Qt counts the destination before the row is taken out, so the end of the window is hi,
        // not hi - 1.
        beginMoveRows({}, lo, lo, {}, hi);
        std::rotate(_rows.begin() + lo, _rows.begin() + lo + 1, _rows.begin() + hi);
        endMoveRows();
        return true;
    }
    return false;
}

// Removes the rows of the window [lo, hi) whose conversation is not in shown[lo, shownHi),
// run by run from the end.
void ConversationModel::removeGone(int lo, int &hi,
                                   const std::vector<const chatcore::ConversationInfo *> &shown,
                                   int shownHi) {
    // The views point into the strings of `shown`, which outlive this call.
    std::unordered_set<std::string_view> wanted;
    wanted.reserve(std::size_t(shownHi - lo));
    for (int i = lo; i < shownHi; ++i)
        wanted.insert(shown[i]->conversationID);
    // Going from the end keeps the indexes below i valid after each erase. For rows A x y B with A
    // and B wanted, one removal covers rows 1 to 2, hi drops from 4 to 2 and i continues at 0.
    int i = hi - 1;
    while (i >= lo) {
        if (wanted.count(_rows[std::size_t(i)].c->conversationID)) {
            --i;
            continue;
        }
        int first = i;
        while (first > lo && !wanted.count(_rows[std::size_t(first - 1)].c->conversationID))
            --first;
        beginRemoveRows({}, first, i);
        for (int k = first; k <= i; ++k)
            forget(_rows[std::size_t(k)]);
        _rows.erase(_rows.begin() + first, _rows.begin() + i + 1);
        endRemoveRows();
        hi -= i - first + 1;
        i = first - 1;
    }
}

// With only wanted rows left in [lo, hi), moves rows up to their new place and inserts the
// new conversations, so that [lo, hi) becomes shown[lo, shownHi).
void ConversationModel::arrange(int lo, int &hi,
                                const std::vector<const chatcore::ConversationInfo *> &shown,
                                int shownHi) {
    std::unordered_set<std::string> present;
    present.reserve(std::size_t(hi - lo));
    for (int i = lo; i < hi; ++i)
        present.insert(_rows[std::size_t(i)].c->conversationID);
    // Before each pass [lo, i) already equals shown[lo, i). Rows A B C against B X Y A C: B moves
    // to 0, X and Y go in together at 1 and 2, then A and C are already in place.
    int i = lo;
    while (i < shownHi) {
        const std::string &id = shown[i]->conversationID;
        if (i < hi && _rows[std::size_t(i)].c->conversationID == id) {
            ++i;
            continue;
        }
        if (present.count(id)) {
            // The search needs no end check: the id is known to be in the window and cannot lie
            // before i, where other ids have been settled.
            int j = i + 1;
            while (_rows[std::size_t(j)].c->conversationID != id)
                ++j;
            beginMoveRows({}, j, j, {}, i);
            std::rotate(_rows.begin() + i, _rows.begin() + j, _rows.begin() + j + 1);
            endMoveRows();
            ++i;
            continue;
        }
        int last = i;
        while (last + 1 < shownHi && !present.count(shown[last + 1]->conversationID))
            ++last;
        beginInsertRows({}, i, last);
        std::vector<Row> fresh;
        fresh.reserve(std::size_t(last - i + 1));
        for (int k = i; k <= last; ++k)
            fresh.push_back(rowFor(*shown[k]));
        _rows.insert(_rows.begin() + i, fresh.begin(), fresh.end());
        endInsertRows();
        hi += last - i + 1;
        i = last + 1;
    }
}

void ConversationModel::apply(const ConversationItems &list, const ConversationChanges &changes,
                              const Shows &shows) {
    // An id without a row was not shown and needs nothing. The indexes used further down refer to
    // the list as it is after these removals.
    for (const auto &id : changes.removed) {
        const int row = rowOf(id);
        if (row >= 0) removeRow(row);
    }
    // Placed and updated conversations in list order: each one placed lands right after the
    // nearest one before it that has a row, which is then already where it belongs.
    const auto &placed = changes.placed;
    const auto &updated = changes.updated;
    std::size_t p = 0;
    std::size_t u = 0;
    // Merges the two index lists, which must both be ascending; an exhausted one stands at the
    // largest int. With placed 0, 4 and updated 2, 4 the order is 0, 2, 4, and 4 is handled once,
    // as placed.
    while (p < placed.size() || u < updated.size()) {
        const int pAt = p < placed.size() ? placed[p] : std::numeric_limits<int>::max();
        const int uAt = u < updated.size() ? updated[u] : std::numeric_limits<int>::max();
        const int at = std::min(pAt, uAt);
        const bool moved = pAt == at;
        p += moved ? 1 : 0;
        u += uAt == at ? 1 : 0;
        const auto &c = list[std::size_t(at)];
        const int row = rowOf(c.conversationID);
        // New contents can change the filter's answer: a row may go here, and an updated
        // conversation without a row is inserted by place below.
        if (!shows(c)) {
            if (row >= 0) removeRow(row);
            continue;
        }
        if (row >= 0 && !moved) {
            *_rows[std::size_t(row)].c = c;
            Q_EMIT dataChanged(index(row), index(row));
            continue;
        }
        place(row, rowBefore(list, at), c);
    }
}

int ConversationModel::rowBefore(const ConversationItems &list, int at) const {
    // Without a filter the one just before has a row; with one, the walk is about as long as
    // the list is per shown row, so it stays within one pass over the list.
    for (int i = at - 1; i >= 0; --i) {
        const int row = rowOf(list[std::size_t(i)].conversationID);
        if (row >= 0) return row;
    }
    return -1;
}

void ConversationModel::removeRow(int row) {
    beginRemoveRows({}, row, row);
    forget(_rows[std::size_t(row)]);
    _rows.erase(_rows.begin() + row);
    endRemoveRows();
}

void ConversationModel::place(int row, int after, const chatcore::ConversationInfo &c) {
    // Both row and after are positions before the move; after = -1 gives destination 0.
    const int dest = after + 1;
    if (row < 0) {
        beginInsertRows({}, dest, dest);
        _rows.insert(_rows.begin() + dest, rowFor(c));
        endInsertRows();
        return;
    }
    if (dest < row) {
        beginMoveRows({}, row, row, {}, dest);
        std::rotate(_rows.begin() + dest, _rows.begin() + row, _rows.begin() + row + 1);
        endMoveRows();
        row = dest;
    } else if (dest > row + 1) {
        // Moving down: row 1 placed after row 3 gives dest 4, and once it has left its old place
        // it ends at 3, hence dest - 1 below.
        beginMoveRows({}, row, row, {}, dest);
        std::rotate(_rows.begin() + row, _rows.begin() + row + 1, _rows.begin() + dest);
        endMoveRows();
        row = dest - 1;
    }
    if (!sameConversation(*_rows[std::size_t(row)].c, c)) {
        *_rows[std::size_t(row)].c = c;
        Q_EMIT dataChanged(index(row), index(row));
    }
}

} // namespace sarn
