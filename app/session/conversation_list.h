#pragma once

#include "chatcore_kit/src/models/conversation_info.h"
#include "kit/merged_runs.h"
#include "kit/task.h"

#include <QString>

#include <cstdint>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace sarn {

// What one replacement of the conversation list did to it, so that a view can follow it row by
// row instead of comparing every conversation again.
struct ConversationChanges {
    // Counts the replacements; a view that saw revision r can apply these changes only when
    // this is r + 1, and must compare the whole list otherwise.
    std::uint64_t revision = 0;
    // The conversation ids that left the list.
    std::vector<std::string> removed;
    // Positions in the new list, ascending, of the conversations that are new or that left
    // their place among the others; every conversation not named here kept its order relative
    // to the others that are not named here.
    std::vector<int> placed;
    // Positions in the new list, ascending, of the conversations whose record changed.
    std::vector<int> updated;
};

// The held conversations in order, read as records. The order holds plain pointers: a new
// message lifts one conversation to the top, and the pointers in between then move as one
// block of memory, where records or owning pointers would move one by one at a cost above the
// rest of the change.
class ConversationItems {
public:
    using Store = std::vector<chatcore::ConversationInfo *>;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = chatcore::ConversationInfo;
        using difference_type = std::ptrdiff_t;
        using pointer = const chatcore::ConversationInfo *;
        using reference = const chatcore::ConversationInfo &;

        const_iterator() = default;
        explicit const_iterator(Store::const_iterator at) : _at(at) {}
        reference operator*() const { return **_at; }
        pointer operator->() const { return *_at; }
        const_iterator &operator++() {
            ++_at;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++_at;
            return before;
        }
        bool operator==(const const_iterator &) const = default;

    private:
        Store::const_iterator _at;
    };

    explicit ConversationItems(const Store &store) : _store(store) {}
    ConversationItems(const ConversationItems &) = delete;
    ConversationItems &operator=(const ConversationItems &) = delete;

    std::size_t size() const { return _store.size(); }
    bool empty() const { return _store.empty(); }
    const chatcore::ConversationInfo &operator[](std::size_t i) const { return *_store[i]; }
    const_iterator begin() const { return const_iterator(_store.begin()); }
    const_iterator end() const { return const_iterator(_store.end()); }

private:
    const Store &_store;
};

// Whether `a` comes before `b` in the IM core's order: pinned ones first, then the latest
// message's send time, newest first.
bool comesBefore(const chatcore::ConversationInfo &a, const chatcore::ConversationInfo &b);

// The conversation list as the IM core has it, without the system account's conversation, the
// unread total and the app badge.
class ConversationList {
public:
    // `signedIn` tells whether a user is signed in; `changed` runs after every change of the
    // list.
    ConversationList(std::function<bool()> signedIn, std::function<void()> changed)
        : _signedIn(std::move(signedIn)), _changed(std::move(changed)) {}
    ConversationList(const ConversationList &) = delete;
    ConversationList &operator=(const ConversationList &) = delete;

    // In the core's order. On failure the list keeps its content.
    const ConversationItems &items() const { return _view; }
    // What the latest change did.
    const ConversationChanges &changes() const { return _changes; }

    // Reloads the whole list from the core. One reload runs at a time: a request while one
    // runs is served by one more reload after it, shared by every request made meanwhile, so
    // an older answer never replaces a newer one. Ends once a reload that started after the
    // request has ended. Never fails. An unread conversation of the system account is marked
    // read on the way.
    kit::Task<> refresh();
    // Takes the conversations of a change event of the core: each replaces the held one with
    // its id or joins the list, at its place in the core's order; the system account's stays
    // out and is marked read when unread. Records what changed and notifies.
    void apply(const std::vector<chatcore::ConversationInfo> &arrived);
    // Takes `next` as the list, records what changed against the present one and sums the
    // unread total; does not notify.
    void replace(std::vector<chatcore::ConversationInfo> next);
    std::int64_t totalUnread() const { return _total; }
    // Never fails.
    kit::Task<> markRead(QString conversationID, std::optional<QString> groupID,
                         std::optional<QString> userID);
    // Asks the core for the total and hands it to the badge; retried while signed in.
    kit::Task<> syncBadgeFromTotal(int attempt = 0);
    kit::Task<> syncBadge(std::int64_t total);

private:
    kit::Task<> reload();
    void markSystemRead(QString conversationID);
    void markSystemReadIfUnread(const chatcore::ConversationInfo &c);

    std::function<bool()> _signedIn;
    std::function<void()> _changed;
    // The records, in no order; _items orders them.
    std::vector<std::unique_ptr<chatcore::ConversationInfo>> _records;
    ConversationItems::Store _items;
    ConversationItems _view{_items};
    // Each held record by its conversation id.
    std::unordered_map<std::string, chatcore::ConversationInfo *> _byId;
    ConversationChanges _changes;
    std::int64_t _total = 0;
    bool _systemMarking = false;
    // The badge's server sync has failed since it last worked: a run of failures logs one line.
    bool _badgeSyncFailing = false;
    // One reload at a time: an older answer must never land after a newer one.
    kit::MergedRuns _reloads{[this] { return reload(); }};
};

// Whether two records of one conversation hold the same: every field of the conversation, and
// of its last message what can change while the message keeps its id (its type when it is
// revoked, its status when its sending ends) and its time.
bool sameConversation(const chatcore::ConversationInfo &a, const chatcore::ConversationInfo &b);

} // namespace sarn
