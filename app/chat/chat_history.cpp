// The conversation screen's history: live intake, the shown list, translation prefetch, and
// jumping to a message and back to the latest ones.

#include "app/chat/chat_list.h"
#include "app/chat/chat_page.h"
#include "app/chat/chat_reactions.h"
#include "app/chat/rows/row_rules.h"
#include "app/session/im_service.h"
#include "app/side_server/translator_api.h"
#include "app/text/message_preview.h"
#include "app/translation/ai_consent.h"
#include "app/translation/guess_lang.h"
#include "kit/errors.h"
#include "kit/ui/guard.h"

#include <QDebug>

#include <algorithm>

namespace sarn {

namespace {

std::optional<QString> translatableText(const chatcore::Message &m) {
    const auto type = m.contentType.value_or(0);
    if (type == 101 && m.textElem && m.textElem->content)
        return QString::fromStdString(*m.textElem->content);
    if (type == 114 && m.quoteElem && m.quoteElem->text)
        return QString::fromStdString(*m.quoteElem->text);
    return std::nullopt;
}

} // namespace

bool ChatPage::holds(const std::optional<std::string> &clientMsgID) const {
    if (!clientMsgID || clientMsgID->empty()) return false;
    return _heldIds.count(std::string_view(*clientMsgID)) > 0;
}

void ChatPage::onIncoming(const Message &m) {
    if (_disposed || !_inThis(m) || _awayFromLatest) return;
    if (holds(m.clientMsgID)) return;
    _messages.insert(_messages.begin(), m);
    if (m.clientMsgID && !m.clientMsgID->empty()) _heldIds.insert(*_messages.front().clientMsgID);
    // The shown list and the list widget take the arrivals of this turn in together once it is
    // over: until then both still show what they showed, and every entry of the shown list still
    // views its message (a front insert moves no held message).
    ++_arrivedMessages;
    queueListWork();
    if (_conversationID && !mine(m) && _looking()) startMarkRead();
}

void ChatPage::_syncShown() {
    _reacts->reindex(_messages, _revoked);
    _shown.clear();
    _heldIds.clear();
    for (const auto &m : _messages) {
        if (m.clientMsgID && !m.clientMsgID->empty()) _heldIds.insert(*m.clientMsgID);
        if (!m.clientMsgID || !_reacts->isReactionId(*m.clientMsgID)) _shown.push_back(m);
    }
    _syncedFront = _messages.empty() ? nullptr : &_messages.front();
    _syncedCount = _messages.size();
    _arrivedMessages = 0;
    _rows.forgetReadMark();
}

int ChatPage::_syncShownNewest(std::size_t added, bool &rowsChange) {
    // Front inserts leave the held messages where they are: the message that was newest at the
    // last sync is then found right behind the new ones.
    const bool onlyAdded = _messages.size() == _syncedCount + added &&
                           (_syncedCount == 0 || &_messages[added] == _syncedFront);
    _arrivedMessages = 0;
    if (!onlyAdded) {
        _syncShown();
        return -1;
    }
    int shownAdded = 0;
    bool readOwn = false;
    // Oldest of the new ones first, as a full build folds them.
    for (std::size_t i = added; i-- > 0;) {
        const Message &m = _messages[i];
        _reacts->addNewest(m, _revoked);
        if (m.clientMsgID && !m.clientMsgID->empty()) _heldIds.insert(*m.clientMsgID);
        // A reaction changes the chips under a message that may be on screen.
        rowsChange = rowsChange || isReaction(m);
        if (!m.clientMsgID || !_reacts->isReactionId(*m.clientMsgID)) {
            _shown.push_front(m);
            ++shownAdded;
            readOwn = readOwn || (mine(m) && _isRead(_rows, m));
        }
    }
    _syncedFront = _messages.empty() ? nullptr : &_messages.front();
    _syncedCount = _messages.size();
    // The newest own message read moves with the rows added before it, unless one of them is
    // that message now.
    if (readOwn)
        _rows.forgetReadMark();
    else
        _rows.shiftReadMark(shownAdded);
    // An own message read at once marks the older own ones read.
    rowsChange = rowsChange || readOwn;
    return shownAdded;
}

kit::Task<> ChatPage::_prefetchTranslations(std::vector<Message> messages) {
    if (!AiConsent::I().enabled()) co_return;
    QPointer<ChatPage> self(this);
    auto &im = ImService::I();
    struct Candidate {
        QString serverMsgID;
        QString text;
    };
    std::vector<Candidate> candidates;
    for (const auto &m : messages) {
        if (static_cast<int>(candidates.size()) >= kPrefetchMax) break;
        if (mine(m)) continue;
        const auto text = translatableText(m);
        if (!text) continue;
        const QString sid = QString::fromStdString(m.serverMsgID.value_or(std::string()));
        if (sid.isEmpty()) continue;
        if (im.translations.textFor(sid, im.lang)) continue;
        if (!needsTranslation(*text, im.translations.sourceOf(sid))) continue;
        candidates.push_back({sid, *text});
    }
    const QString token = im.imToken;
    const QString lang = im.lang;
    for (std::size_t start = 0; start < candidates.size(); start += kPrefetchGroup) {
        const std::size_t end = std::min(candidates.size(), start + kPrefetchGroup);
        // The fetches of one group run side by side: each task starts when it is made.
        std::vector<kit::Task<std::optional<QString>>> running;
        for (std::size_t i = start; i < end; ++i)
            running.push_back(
                TranslatorApi::fetch(token, lang, candidates[i].serverMsgID, candidates[i].text));
        for (std::size_t i = start; i < end; ++i) {
            auto fetch = std::move(running[i - start]);
            const std::optional<QString> text = co_await std::move(fetch);
            KIT_GUARD(self);
            if (text) {
                _translations[candidates[i].serverMsgID.toStdString()] = *text;
                rebuildList();
            }
        }
    }
}

kit::Task<> ChatPage::_gotoMessage(Message anchor) {
    if (!_conversationID) co_return;
    QPointer<ChatPage> self(this);
    auto &im = ImService::I();
    const QString cid = *_conversationID;
    std::vector<Message> older;
    std::vector<Message> newer;
    try {
        auto readOlder = im.history(cid, anchor);
        older = co_await std::move(readOlder);
        auto readNewer = im.historyAfter(cid, anchor);
        newer = co_await std::move(readNewer);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("goto message failed: ") +
                                  QString::fromStdString(kit::describe(std::current_exception()));
        co_return;
    }
    std::erase_if(newer, [&](const Message &m) { return m.clientMsgID == anchor.clientMsgID; });
    KIT_GUARD(self);
    std::vector<Message> sequence = std::move(older);
    sequence.push_back(anchor);
    sequence.insert(sequence.end(), newer.begin(), newer.end());
    _messages.assign(sequence.rbegin(), sequence.rend());
    _highlightId = anchor.clientMsgID;
    _awayFromLatest = true;
    rebuildList();
    rebuildBottom();
    kit::launch(_prefetchTranslations(sequence), "translation prefetch");
    const int index = static_cast<int>(newer.size());
    _revealTimer = kit::Clock::I().oneShot(0, [this, index] { _revealAnchor(index); });
    _highlightTimer = kit::Clock::I().oneShot(kHighlightMs, [this] {
        _highlightId.reset();
        _highlightKey = nullptr;
        rebuildList();
    });
}

void ChatPage::rowBound(QWidget *item, bool highlighted) {
    if (highlighted)
        _highlightKey = item;
    else if (_highlightKey == item)
        _highlightKey = nullptr;
}

void ChatPage::_showMessage(const Message &target) {
    const int index = target.clientMsgID ? _list->indexOfId(*target.clientMsgID) : -1;
    if (index < 0) {
        kit::launch(_gotoMessage(target), "goto message");
        return;
    }
    _highlightId = target.clientMsgID;
    rebuildList();
    _revealTimer = kit::Clock::I().oneShot(0, [this, index] { _revealAnchor(index); });
    _highlightTimer = kit::Clock::I().oneShot(kHighlightMs, [this] {
        _highlightId.reset();
        _highlightKey = nullptr;
        rebuildList();
    });
}

void ChatPage::_revealAnchor(int index, int attempt) {
    if (!_scroll) return;
    const int row = _highlightId ? _list->indexOfId(*_highlightId) : -1;
    if (row >= 0 && _list->rowWidget(row) && _highlightKey) {
        _scroll->scrollToIndex(row, kit::VirtualList::Align::center, true);
        return;
    }
    if (attempt >= kRevealAttempts) return;
    // The rows measured so far refine the estimate on each attempt.
    const int rows = std::max(1, _list->count());
    const int perRow =
        _scroll->contentHeight() > 0 ? _scroll->contentHeight() / rows : kRevealRowEstimate;
    _scroll->jumpTo(std::clamp(index * perRow, 0, _scroll->maxOffset()));
    _revealTimer =
        kit::Clock::I().oneShot(0, [this, index, attempt] { _revealAnchor(index, attempt + 1); });
}

kit::Task<> ChatPage::_backToLatest() {
    if (!_conversationID) co_return;
    QPointer<ChatPage> self(this);
    std::vector<Message> page;
    try {
        auto read = ImService::I().history(*_conversationID);
        page = co_await std::move(read);
    } catch (...) {
        co_return;
    }
    KIT_GUARD(self);
    _messages.assign(page.rbegin(), page.rend());
    _awayFromLatest = false;
    _highlightId.reset();
    _highlightKey = nullptr;
    _highlightTimer.reset();
    _revealTimer.reset();
    rebuildList();
    rebuildBottom();
    if (_scroll) _scroll->jumpTo(0);
    startMarkRead();
}

} // namespace sarn
