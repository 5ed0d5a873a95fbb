#pragma once

#include "chatcore_kit/src/models/group_info.h"
#include "chatcore_kit/src/models/message.h"
#include "kit/task.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QScrollArea;

namespace sarn {

class AppBar;

// The information screen of one group: its members with their roles, the group's avatar, name
// and notice (editable by the owner and administrators), the translation display mode, the
// search of the conversation, leaving or dismissing the group and reporting it. It closes with
// the message picked in the search; any other way of leaving gives none.
class GroupInfoPage : public QWidget {
    Q_OBJECT
public:
    using Message = chatcore::Message;

    static constexpr std::int64_t kOwner = 100;
    static constexpr std::int64_t kAdmin = 60;
    static constexpr int kNameLimit = 30;
    static constexpr int kNoticeLimit = 200;
    static constexpr int kCellAvatar = 52;
    static constexpr int kGroupAvatar = 44;

    GroupInfoPage(QString groupID, QString title, std::optional<QString> conversationID,
                  QWidget *parent = nullptr);
    ~GroupInfoPage() override;

    // Pushes the screen on the navigator of `context`; ends with the message picked in its
    // search, or none.
    static kit::Task<std::optional<Message>> open(QWidget *context, QString groupID, QString title,
                                                  std::optional<QString> conversationID);

    const QString groupID;
    const QString title;
    const std::optional<QString> conversationID;

    // --- State -----------------------------------------------------------------------------
    std::vector<chatcore::GroupMembersInfo> members;
    bool loading = true;
    std::optional<QString> error;
    QString name;
    std::optional<QString> face;
    QString notice;
    bool uploading = false;
    // The signed-in user's own member record when the loaded page does not hold it: the member
    // list comes in pages of 200, and an owner or administrator further down must still be
    // recognised.
    std::optional<chatcore::GroupMembersInfo> _ownRecord;

    bool _canRename() const;
    bool _iAmOwner() const;
    static QString _role(std::optional<std::int64_t> level);

    kit::Task<> _load();
    kit::Task<> _loadFace();
    kit::Task<> _search();
    kit::Task<> _addMembers();
    kit::Task<> _pickFace();
    kit::Task<> _rename();
    kit::Task<> _editNotice();
    kit::Task<> _leave();
    kit::Task<> _reportGroup();

    // Brings every child up to the state.
    void rebuild();

private:
    // The signed-in user's member record: from the loaded list, else the one looked up.
    const chatcore::GroupMembersInfo *_mine() const;
    QWidget *_membersBox(QWidget *parent);
    QWidget *_cell(const chatcore::GroupMembersInfo &member, QWidget *parent);
    void _close(const Message &message);

    AppBar *_bar;
    QScrollArea *_scroll;
    QWidget *_spinner;
    QMetaObject::Connection _transListener;
};

} // namespace sarn
