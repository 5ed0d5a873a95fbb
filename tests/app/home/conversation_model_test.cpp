// The conversation model follows a changing list with row moves, inserts, removals and
// updates, never with a reset: by comparing the lists, or from the list's own account of what
// changed.
#include "app/home/conversation_model.h"
#include "app/session/conversation_list.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace {

using chatcore::ConversationInfo;
using sarn::ConversationModel;

// "id" or "id:unread" per conversation.
std::vector<ConversationInfo> convs(const std::vector<std::string> &specs) {
    std::vector<ConversationInfo> out;
    for (const auto &s : specs) {
        ConversationInfo c;
        // "b:3" gives the id "b" with 3 unread. Without a colon find returns npos, so substr takes
        // the whole text and the unread count keeps its default.
        const auto colon = s.find(':');
        c.conversationID = s.substr(0, colon);
        c.userID = "u-" + c.conversationID;
        c.showName = c.conversationID;
        if (colon != std::string::npos) c.unreadCount = std::stoll(s.substr(colon + 1));
        out.push_back(c);
    }
    return out;
}

// The pointers lead into `v`, so the vector must stay alive and must not grow while they are in
// use; a temporary passed here would leave them dangling.
std::vector<const ConversationInfo *> ptrs(const std::vector<ConversationInfo> &v) {
    std::vector<const ConversationInfo *> out;
    for (const auto &c : v)
        out.push_back(&c);
    return out;
}

// Serves as the filter that hides nothing, for the table test as well as for the random rounds.
bool everything(const ConversationInfo &) { return true; }

// The random rounds run without a search and with one that shows only some conversations.
const std::pair<const char *, ConversationModel::Shows> kSearches[] = {
    {"everything", everything},
    {"names with an x",
     [](const ConversationInfo &c) { return c.showName->find('x') != std::string::npos; }},
};

// Reads through at() in row order, so comparing the result with a list of ids checks which rows
// there are, how many and in what order.
std::vector<std::string> idsOf(const ConversationModel &m) {
    std::vector<std::string> out;
    for (int i = 0; i < m.rowCount(); ++i)
        out.push_back(m.at(i).conversationID);
    return out;
}

// Counts the structural signals and the rows reported changed.
struct Recorder {
    explicit Recorder(ConversationModel &m) {
        QObject::connect(&m, &QAbstractItemModel::modelReset, [this] { ++resets; });
        // The signal's last row is included, hence the + 1: three rows inserted at the top arrive
        // as 0 and 2 and count as 3.
        QObject::connect(&m, &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex &, int a, int b) { inserted += b - a + 1; });
        QObject::connect(&m, &QAbstractItemModel::rowsRemoved,
                         [this](const QModelIndex &, int a, int b) { removed += b - a + 1; });
        // Moves are counted per signal and not per row, so the numbers expected in the tests are
        // numbers of move operations.
        QObject::connect(&m, &QAbstractItemModel::rowsMoved, [this] { ++moves; });
        QObject::connect(&m, &QAbstractItemModel::dataChanged,
                         [this, &m](const QModelIndex &a, const QModelIndex &b) {
                             // Rows are noted by id at the moment of the signal, because a later
                             // move can put another conversation at the same row number. The set
                             // merges repeated reports of one conversation.
                             for (int r = a.row(); r <= b.row(); ++r)
                                 changed.insert(m.at(r).conversationID);
                         });
    }
    int resets = 0, inserted = 0, removed = 0, moves = 0;
    std::set<std::string> changed;
};

// Checks the final rows and also the cost of getting there. Each case runs through both ways into
// the model, sync and apply, which must come to the same counts.
TEST(ConversationModel, FollowsEachChangeWithTheLeastRowOperations) {
    struct Case {
        const char *why;
        std::vector<std::string> before;
        std::vector<std::string> after;
        int inserted, removed, moves;
        std::set<std::string> changed;
    };
    // The fewest moves are the surviving rows minus the longest run that keeps its order. "b c a
    // d" keeps b, c and d, so moving a is enough, where lifting b and then c would take two. A
    // full reversal keeps one row of four and needs 3 moves. Inserted rows are not expected among
    // the changed ones, even with unread messages, as "n:1" shows.
    const Case cases[] = {
        {"first fill", {}, {"a", "b", "c"}, 3, 0, 0, {}},
        {"nothing changed", {"a", "b", "c"}, {"a", "b", "c"}, 0, 0, 0, {}},
        {"a new message lifts d to the top",
         {"a", "b", "c", "d", "e"},
         {"d:1", "a", "b", "c", "e"},
         0,
         0,
         1,
         {"d"}},
        {"an unpinned one sinks below two others",
         {"a", "b", "c", "d"},
         {"b", "c", "a", "d"},
         0,
         0,
         1,
         {}},
        {"an unread count in place", {"a", "b:2", "c"}, {"a", "b:3", "c"}, 0, 0, 0, {"b"}},
        {"a new conversation on top", {"a", "b"}, {"n:1", "a", "b"}, 1, 0, 0, {}},
        {"new ones inside and at the end", {"a", "b"}, {"a", "x", "y", "b", "z"}, 3, 0, 0, {}},
        {"a hidden one leaves the middle", {"a", "b", "c", "d"}, {"a", "d"}, 0, 2, 0, {}},
        {"removed, moved and new at once",
         {"a", "b", "c", "d", "e"},
         {"e:4", "n", "a", "c"},
         1,
         2,
         1,
         {"e"}},
        {"reversed", {"a", "b", "c", "d"}, {"d", "c", "b", "a"}, 0, 0, 3, {}},
        {"all gone", {"a", "b"}, {}, 0, 2, 0, {}},
        {"another list entirely", {"a", "b"}, {"x", "y", "z"}, 3, 2, 0, {}},
        {"the last one swaps with the first", {"a", "b", "c"}, {"c", "b", "a"}, 0, 0, 2, {}},
    };
    // The same rows either by comparing the lists or from the list's account of its changes.
    for (const bool fromChanges : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.why) + (fromChanges ? " (from changes)" : " (compared)"));
            ConversationModel model;
            // The tester checks the model's signals and indexes as they happen, and in this mode
            // aborts the run at the first broken rule. It is attached before the first fill, so
            // that is covered too.
            QAbstractItemModelTester tester(&model,
                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
            // The second callback is the list's notice of a change; it does nothing here because
            // the test passes the changes on to the model itself.
            sarn::ConversationList source([] { return true; }, [] {});
            const auto before = convs(c.before);
            // The source and the model must start from the same list, since the changes the source
            // reports later are relative to what it held before.
            source.replace(before);
            model.sync(ptrs(before));
            // Created after the first fill, so only the step from `before` to `after` is counted.
            Recorder rec(model);
            const auto after = convs(c.after);
            if (fromChanges) {
                // The changes belong to the replace just made, so they are applied before the
                // source changes again.
                source.replace(after);
                model.apply(source.items(), source.changes(), everything);
            } else {
                model.sync(ptrs(after));
            }
            std::vector<std::string> want;
            for (const auto &a : after)
                want.push_back(a.conversationID);
            EXPECT_EQ(idsOf(model), want);
            EXPECT_EQ(rec.resets, 0);
            EXPECT_EQ(rec.inserted, c.inserted);
            EXPECT_EQ(rec.removed, c.removed);
            EXPECT_EQ(rec.moves, c.moves);
            EXPECT_EQ(rec.changed, c.changed);
            // The ids do not reveal a row that kept its old record, so the unread counts are
            // compared as well.
            for (int i = 0; i < model.rowCount(); ++i)
                EXPECT_EQ(model.at(i).unreadCount, after[std::size_t(i)].unreadCount);
        }
    }
}

// Random rounds of what a refresh can bring (new messages lifting conversations, pins moving
// them, hidden and new conversations, renames), followed from the list's changes with and
// without a search that shows only some of them: the rows are always the shown part of the
// list, in its order, with its content.
TEST(ConversationModel, FollowsRandomRefreshesFromTheListsChanges) {
    // The edits do not depend on the filter and the seed is the same, so both searches follow the
    // same sequence of lists.
    for (const auto &[why, shows] : kSearches) {
        SCOPED_TRACE(why);
        std::mt19937 random(29);
        // Gives an index from 0 to n - 1. `n` must be at least 1, as 0 - 1 would wrap round to the
        // largest value.
        const auto pick = [&random](std::size_t n) {
            return std::size_t(std::uniform_int_distribution<std::size_t>(0, n - 1)(random));
        };
        ConversationModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        sarn::ConversationList source([] { return true; }, [] {});
        int made = 0;
        // Ids are never used twice, so a removed conversation cannot return as a new one. Each
        // third name gets an x: made = 3 gives the id "c3" with the name "xc3", and made = 4 has
        // the plain name "c4".
        const auto fresh = [&made] {
            ConversationInfo c;
            c.conversationID = "c" + std::to_string(made);
            c.showName = made % 3 == 0 ? "x" + c.conversationID : c.conversationID;
            ++made;
            return c;
        };
        std::vector<ConversationInfo> list;
        for (int i = 0; i < 30; ++i)
            list.push_back(fresh());
        source.replace(list);
        std::vector<const ConversationInfo *> shown;
        for (const auto &c : source.items())
            if (shows(c)) shown.push_back(&c);
        // apply takes the model to hold the shown part of the earlier list, so the first fill goes
        // through the same filter as the rounds.
        model.sync(shown);
        Recorder rec(model);
        for (int round = 0; round < 300; ++round) {
            SCOPED_TRACE(round);
            // One to four edits go into a single refresh, so a conversation may be lifted, renamed
            // and removed again between two updates of the model.
            const int edits = 1 + int(pick(4));
            for (int e = 0; e < edits; ++e) {
                // An empty list allows only the insertion, because the other cases pick an
                // existing conversation and would call pick with 0.
                switch (pick(list.empty() ? 1 : 6)) {
                case 0:
                    list.insert(list.begin() + std::ptrdiff_t(pick(list.size() + 1)), fresh());
                    break;
                case 1:
                    list.erase(list.begin() + std::ptrdiff_t(pick(list.size())));
                    break;
                case 2: { // a new message lifts one to the top
                    const auto at = std::ptrdiff_t(pick(list.size()));
                    // A copy, since the erase below destroys the element it was taken from.
                    auto c = list[std::size_t(at)];
                    c.unreadCount += 1;
                    list.erase(list.begin() + at);
                    list.insert(list.begin(), c);
                    break;
                }
                case 3: { // pinned or unpinned: moves without another change
                    const auto from = std::ptrdiff_t(pick(list.size()));
                    auto c = list[std::size_t(from)];
                    list.erase(list.begin() + from);
                    // The conversation has been taken out already, so size() + 1 places are open,
                    // among them the end and the place it came from.
                    list.insert(list.begin() + std::ptrdiff_t(pick(list.size() + 1)), c);
                    break;
                }
                case 4: { // renamed in place, into or out of the search
                    // Turns "c4" into "xc4" or back. Under the search for x this makes a row
                    // appear or vanish while the list keeps its length and order.
                    auto &c = list[pick(list.size())];
                    c.showName =
                        c.showName->front() == 'x' ? c.showName->substr(1) : "x" + *c.showName;
                    break;
                }
                default:
                    // Often changes nothing, as the count may be 0 already; the rows must stay
                    // right in that case too.
                    list[pick(list.size())].unreadCount = 0;
                }
            }
            source.replace(list);
            model.apply(source.items(), source.changes(), shows);
            // The expected rows come from the test's own list and not from the source, so an error
            // in the source's account cannot hide itself.
            std::vector<std::string> want;
            for (const auto &c : list)
                if (shows(c)) want.push_back(c.conversationID);
            ASSERT_EQ(idsOf(model), want);
            for (int i = 0; i < model.rowCount(); ++i) {
                const auto &c = model.at(i);
                const auto it = std::find(list.begin(), list.end(), c);
                ASSERT_TRUE(sarn::sameConversation(c, *it)) << c.conversationID;
            }
        }
        EXPECT_EQ(rec.resets, 0);
        // Makes sure that the random rounds did bring moves; without any, the check for resets
        // would prove little.
        EXPECT_GT(rec.moves, 0);
    }
}

// Random change events of the IM core applied by the session (new messages, pins, renames, new
// conversations, several at once, ties in time), now and then a reload in between, followed
// from the list's changes with and without a search: the session's list holds the latest
// record of each conversation in the core's order, and the rows are its shown part.
TEST(ConversationModel, FollowsRandomChangeEventsTheSessionApplies) {
    for (const auto &[why, shows] : kSearches) {
        SCOPED_TRACE(why);
        std::mt19937 random(2104);
        const auto pick = [&random](std::size_t n) {
            return std::size_t(std::uniform_int_distribution<std::size_t>(0, n - 1)(random));
        };
        ConversationModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        int notified = 0;
        sarn::ConversationList source([] { return true; }, [&notified] { ++notified; });
        // The latest record of each conversation by id, kept apart from the source so that the
        // source's list can be checked against it.
        std::map<std::string, ConversationInfo> truth;
        int made = 0;
        const auto fresh = [&] {
            ConversationInfo c;
            c.conversationID = "c" + std::to_string(made);
            c.showName = made % 3 == 0 ? "x" + c.conversationID : c.conversationID;
            // Twenty conversations share 50 possible times, which makes ties likely, and their
            // order is the delicate part when an event is sorted in.
            c.latestMsgSendTime = std::int64_t(pick(50));
            ++made;
            return c;
        };
        for (int i = 0; i < 20; ++i) {
            auto c = fresh();
            truth[c.conversationID] = c;
        }
        const auto inOrder = [&truth] {
            std::vector<ConversationInfo> out;
            for (const auto &[id, c] : truth)
                out.push_back(c);
            // The map hands out its records by id, and the stable sort keeps that order for equal
            // ones, so a reload always arrives in the same order for the same records.
            std::stable_sort(out.begin(), out.end(), sarn::comesBefore);
            return out;
        };
        source.replace(inOrder());
        // The model starts as empty as the source was before its first replace, so the changes of
        // that replace fit it.
        model.sync({});
        model.apply(source.items(), source.changes(), shows);
        Recorder rec(model);
        for (int round = 0; round < 300; ++round) {
            SCOPED_TRACE(round);
            // Rounds 49, 99 and so on up to 299 reload, six in total. The records are the same as
            // before, but ties may come in another order than the events left them in.
            if (round % 50 == 49) {
                source.replace(inOrder());
            } else {
                std::vector<ConversationInfo> event;
                const int size = 1 + int(pick(3));
                for (int e = 0; e < size; ++e) {
                    // About one record in five belongs to a new conversation. The others are
                    // copied from `truth`, which can only be reached step by step from its
                    // beginning because it is a map.
                    auto c = pick(5) == 0
                                 ? fresh()
                                 : std::next(truth.begin(), long(pick(truth.size())))->second;
                    switch (pick(4)) {
                    case 0: // a new message; sometimes at the time of others
                        c.latestMsgSendTime = std::int64_t(pick(60));
                        c.unreadCount += 1;
                        break;
                    case 1:
                        // A conversation that has no pinned value counts as not pinned, so the
                        // first flip pins it.
                        c.isPinned = !c.isPinned.value_or(false);
                        break;
                    case 2:
                        c.showName =
                            c.showName->front() == 'x' ? c.showName->substr(1) : "x" + *c.showName;
                        break;
                    default:
                        c.unreadCount = 0;
                    }
                    // Stored before the next record is drawn: if the same conversation is picked
                    // twice for one event, the second record builds on the first, and the last one
                    // in the event is the one that must remain.
                    truth[c.conversationID] = c;
                    event.push_back(c);
                }
                const int before = notified;
                source.apply(event);
                // One notice per event, whether it holds one record or three, and also when a
                // record turns out to change nothing, such as clearing an unread count of 0.
                ASSERT_EQ(notified, before + 1);
            }
            model.apply(source.items(), source.changes(), shows);
            // Together with the lookup by id below, the equal sizes show that an event neither
            // loses a conversation nor leaves an old copy of it behind.
            ASSERT_EQ(source.items().size(), truth.size());
            std::int64_t total = 0;
            const ConversationInfo *previous = nullptr;
            std::vector<std::string> want;
            for (const auto &c : source.items()) {
                ASSERT_TRUE(sarn::sameConversation(c, truth.at(c.conversationID)))
                    << c.conversationID;
                if (previous) {
                    // Asks only that no conversation stands after one it should precede. Ties pass
                    // in either order, since for them comesBefore is false both ways.
                    ASSERT_FALSE(sarn::comesBefore(c, *previous)) << c.conversationID;
                }
                previous = &c;
                total += c.unreadCount;
                if (shows(c)) want.push_back(c.conversationID);
            }
            // The total covers the whole list and not just the shown part, so it must be the same
            // with a search running.
            EXPECT_EQ(source.totalUnread(), total);
            ASSERT_EQ(idsOf(model), want);
            for (int i = 0; i < model.rowCount(); ++i)
                ASSERT_TRUE(
                    sarn::sameConversation(model.at(i), truth.at(model.at(i).conversationID)));
        }
        EXPECT_EQ(rec.resets, 0);
        EXPECT_GT(rec.moves, 0);
        // New conversations come up in the events, so rows must have been inserted after the first
        // fill as well.
        EXPECT_GT(rec.inserted, 0);
    }
}

TEST(ConversationModel, AMovedRowKeepsItsIndexesAndEveryFieldItShowsIsWatched) {
    ConversationModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto list = convs({"a", "b", "c", "d"});
    model.sync(ptrs(list));
    // A persistent index is updated by the model's move signals. If the row were removed and
    // inserted again, the index would become invalid and the view would lose its current row.
    const QPersistentModelIndex d(model.index(3));
    // Brings the last element to the front: a b c d becomes d a b c, so the index goes from row 3
    // to row 0.
    std::rotate(list.begin(), list.begin() + 3, list.end());
    model.sync(ptrs(list));
    ASSERT_TRUE(d.isValid());
    EXPECT_EQ(d.row(), 0) << "the view's index follows the conversation";
    EXPECT_EQ(d.data(ConversationModel::ConversationIDRole).toString(), "d");

    using Edit = std::function<void(ConversationInfo &)>;
    // One edit for each thing whose change must be reported. A field left out of the model's
    // comparison would leave its row painted with old content.
    const std::pair<const char *, Edit> edits[] = {
        {"showName", [](ConversationInfo &c) { c.showName = "renamed"; }},
        {"faceURL", [](ConversationInfo &c) { c.faceURL = "https://x/f.png"; }},
        {"recvMsgOpt", [](ConversationInfo &c) { c.recvMsgOpt = 2; }},
        {"isPinned", [](ConversationInfo &c) { c.isPinned = true; }},
        {"latestMsgSendTime", [](ConversationInfo &c) { c.latestMsgSendTime = 5; }},
        {"a new last message",
         [](ConversationInfo &c) {
             chatcore::Message m;
             m.clientMsgID = "new";
             c.latestMsg = m;
         }},
        {"the last message revoked",
         [](ConversationInfo &c) {
             // The edits add up on one conversation, so the message set by the edit before is
             // still there. Run first, this edit would change nothing and no row would be
             // reported.
             if (c.latestMsg) c.latestMsg->contentType = 2101;
         }},
    };
    for (const auto &[why, edit] : edits) {
        SCOPED_TRACE(why);
        Recorder rec(model);
        // Edits the test's own record in place. The model can notice this only because it compares
        // with what it kept from the last sync. After the rotation list[1] is "a".
        edit(list[1]);
        model.sync(ptrs(list));
        EXPECT_EQ(rec.changed, std::set<std::string>{list[1].conversationID});
    }
}

// Plain functions without a model: the key prefix separates groups from single chats, and the
// title falls back to the conversation id when there is no name.
TEST(ConversationModel, KeysTitlesAndBadges) {
    ConversationInfo group;
    group.conversationID = "sg_g1";
    group.groupID = "g1";
    EXPECT_TRUE(sarn::isGroupConversation(group));
    EXPECT_EQ(sarn::conversationKey(group), "g:g1");
    EXPECT_EQ(sarn::conversationTitle(group), "sg_g1") << "a group without a name";
    ConversationInfo single;
    single.conversationID = "si_u1_u2";
    single.userID = "u2";
    // The group id is present but empty, which must count like a missing one; otherwise the key
    // would be built from an empty group id and not from the user.
    single.groupID = "";
    EXPECT_FALSE(sarn::isGroupConversation(single)) << "an empty group id is no group";
    EXPECT_EQ(sarn::conversationKey(single), "u:u2");

    // 99 and 100 are the two sides of the limit, and the larger number shows that the text does
    // not grow any further.
    const std::pair<std::int64_t, const char *> badges[] = {
        {1, "1"}, {99, "99"}, {100, "99+"}, {12345, "99+"}};
    for (const auto &[n, text] : badges)
        EXPECT_EQ(sarn::badgeText(n), text) << n;
}

} // namespace
