#pragma once

#include "app/desktop/desktop_controller.h"
#include "kit/task.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;

namespace sarn {

class ConversationDelegate;
class ConversationModel;
class StatusBanner;

// The conversation list tab: the title with the unread total and the "+" menu, the search
// field, the connection banner, the announcement banner and row, and one tile per conversation.
// A tile opens its conversation; a right click opens the row menu.
class ChatsTab : public QWidget {
    Q_OBJECT
public:
    explicit ChatsTab(QWidget *parent = nullptr);

    ConversationModel *model() const { return _model; }
    ConversationDelegate *delegate() const { return _delegate; }
    QListView *list() const { return _list; }
    // The search text, trimmed and lower-cased.
    const QString &query() const { return _query; }

    // The controller of the desktop shell the tab stands in; none outside it.
    DesktopController *desk() const { return _desk; }
    QLineEdit *search() const { return _search; }

    // Opens the conversation of `row` (titled with its showName, never the remark).
    void _open(int row);
    // The row menu of `row` at `globalPos`; ends once the chosen action has run.
    kit::Task<> _contextMenu(int row, QPoint globalPos);
    // The "+" menu below its button; ends once the chosen step has ended.
    kit::Task<> _plusMenu();

protected:
    bool event(QEvent *event) override;

private:
    void rebuild();
    // Follows the shell the tab stands in: the highlighted tile and the search-focus requests.
    void lookUpDesk();
    void onDesk();
    void syncList();
    void rebuildAnnouncements();
    void setQuery(const QString &text);
    void showError(std::exception_ptr error);
    static kit::Task<> _hide(QPointer<ChatsTab> self, QString conversationID);
    static kit::Task<> _delete(QPointer<ChatsTab> self, QString conversationID);
    static kit::Task<> _runAction(QPointer<ChatsTab> self, QString action, std::string id,
                                  QString userID, QString groupID, bool pinned, bool muted);
    void _openAnnouncements();

    QString _query;
    QPointer<DesktopController> _desk;
    QMetaObject::Connection _deskListener;
    int _searchTick = 0;
    // What the rows were last brought up to: the session, its list's revision, the query and
    // the user. While only the list moved on by one revision, the rows follow its changes.
    const void *_syncedSource = nullptr;
    std::uint64_t _syncedRevision = 0;
    QString _syncedQuery;
    std::optional<QString> _syncedMe;
    int _announcementWeight = -1;
    ConversationModel *_model;
    ConversationDelegate *_delegate;
    QLabel *_unread;
    QToolButton *_plus;
    QLineEdit *_search;
    StatusBanner *_conn;
    QFrame *_banner;
    QLabel *_bannerTitle;
    std::int64_t _bannerID = 0;
    QFrame *_announcementRow;
    QLabel *_announcementTitle;
    QLabel *_announcementTime;
    QLabel *_announcementLine;
    QLabel *_announcementUnread;
    QStackedWidget *_body;
    QListView *_list;
    QWidget *_empty;
    QWidget *_noMatch;
};

} // namespace sarn
