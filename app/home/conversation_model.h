#pragma once

#include "app/session/conversation_list.h"
#include "chatcore_kit/src/models/conversation_info.h"

#include <QAbstractListModel>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace sarn {

// A conversation with a group id that is present and not empty is a group conversation.
bool isGroupConversation(const chatcore::ConversationInfo &c);
// "g:" and the group id for a group, else "u:" and the user id: the key of drafts and of the
// conversation shown in the content pane.
QString conversationKey(const chatcore::ConversationInfo &c);
// The tile's title: a group's showName (its conversation id without one); for a one-to-one
// conversation the remark of the peer, else the showName, else the conversation id.
QString conversationTitle(const chatcore::ConversationInfo &c);
// The title a conversation opens with: its showName, else its conversation id (never a remark).
QString conversationOpenTitle(const chatcore::ConversationInfo &c);
// The number of a badge: the count itself up to 99, "99+" from 100.
QString badgeText(std::int64_t count);
// The showName or the last message's preview contains `query` (trimmed and lower-cased; a
// plain substring test; the remark is not searched). Every conversation matches an empty query.
bool matchesQuery(const chatcore::ConversationInfo &c, const QString &query,
                  const std::optional<QString> &myID);

// The shown conversations, one row each. `sync` brings the rows to a new list by removing,
// moving, inserting and updating rows, never by resetting the model, so the view keeps its
// scroll position and selection and repaints only what changed; `apply` does the same from a
// list's own account of what changed, without looking at the conversations that did not.
class ConversationModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1, ConversationIDRole };
    // Whether a conversation of the source list is shown.
    using Shows = std::function<bool(const chatcore::ConversationInfo &)>;

    explicit ConversationModel(QObject *parent = nullptr);

    // `shown` in order; the pointers are read during the call only.
    void sync(const std::vector<const chatcore::ConversationInfo *> &shown);
    // Follows one change of the source list: `list` as it is after `changes`, and the rows
    // before it were those of `list` before it that `shows` accepted. A conversation that the
    // changes do not name keeps whether it is shown.
    void apply(const ConversationItems &list, const ConversationChanges &changes,
               const Shows &shows);
    // Something every row shows besides the conversation changed (remarks, faces, drafts, the
    // clock): every row repaints, none is rebuilt.
    void touchAll();

    const chatcore::ConversationInfo &at(int row) const { return *_rows[std::size_t(row)].c; }
    // The row of `conversationID`, -1 when it is not shown.
    int rowOf(const std::string &conversationID) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    // Held by plain pointer, owned by _records: a conversation moving to the top rotates the
    // rows between, and plain rows move as one block of memory, where records or owning
    // pointers move one by one. The hash of the id finds a row without reading the records,
    // which are large and far apart in memory.
    struct Row {
        std::size_t hash;
        chatcore::ConversationInfo *c;
    };
    // A row holding a copy of `c`, owned until forget().
    Row rowFor(const chatcore::ConversationInfo &c);
    void forget(const Row &row);

    bool moveOne(int lo, int hi, const std::vector<const chatcore::ConversationInfo *> &shown,
                 int shownHi);
    void removeGone(int lo, int &hi, const std::vector<const chatcore::ConversationInfo *> &shown,
                    int shownHi);
    void arrange(int lo, int &hi, const std::vector<const chatcore::ConversationInfo *> &shown,
                 int shownHi);
    // The row after which list[at] belongs: that of the nearest conversation before it in
    // `list` that has a row; -1 when none has.
    int rowBefore(const ConversationItems &list, int at) const;
    void removeRow(int row);
    // Puts the conversation of `row` (a new one when -1) right after the row `after`.
    void place(int row, int after, const chatcore::ConversationInfo &c);

    std::vector<Row> _rows;
    std::unordered_map<const chatcore::ConversationInfo *,
                       std::unique_ptr<chatcore::ConversationInfo>>
        _records;
};

} // namespace sarn
