#pragma once

#include "app/navigation.h"
#include "app/side_server/directory.h"
#include "chatcore_kit/src/models/message.h"
#include "kit/task.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class QCheckBox;
class QScrollArea;

namespace sarn {

// The organisation path of unit `unitID`: the names from the top down to the unit, joined with
// " / ". The climb goes up through the parents and keeps the 20 nearest levels; it stops at a
// parent that is none or not a known unit. None when the unit itself is unknown.
std::optional<QString> orgPath(std::int64_t unitID, const std::map<std::int64_t, OrgUnit> &units);

// The information screen of a one-to-one conversation: the other user with their organisation
// units and job title, a remark, the translation display mode, the search, pinning, muting and
// clearing the history. Blocking and reporting are handed back to the conversation screen.
class SingleChatInfoPage : public QWidget {
    Q_OBJECT
public:
    using Message = chatcore::Message;

    static constexpr std::int64_t kLookupMs = 8000;
    static constexpr int kRemarkLimit = 30;
    static constexpr int kMaxOrgLevels = 20;
    static constexpr int kAvatar = 64;
    // Receive options of the IM core.
    static constexpr std::int64_t kNotify = 0;
    static constexpr std::int64_t kMuted = 2;

    SingleChatInfoPage(QString userID, QString title, std::optional<QString> conversationID,
                       bool blocked, QWidget *parent = nullptr);
    ~SingleChatInfoPage() override;

    // Pushes the screen on the navigator of `context` and waits for its result.
    static kit::Task<std::optional<SingleChatInfoResult>>
    open(QWidget *context, QString userID, QString title, bool blocked,
         std::optional<QString> conversationID);

    const QString userID;
    const QString title;
    const std::optional<QString> conversationID;
    const bool blocked;

    // --- State -----------------------------------------------------------------------------
    bool pinned = false;
    bool muted = false;
    bool loaded = false;
    QStringList orgPaths;
    QString position;

    // The remark, else the title.
    QString displayName() const;

    kit::Task<> _loadConv();
    kit::Task<> _loadOrg();
    kit::Task<> _set(bool pin, bool value);
    kit::Task<> _search();
    kit::Task<> _editRemark();
    kit::Task<> _clear();

    void rebuild();

private:
    // Closes the screen with `result` (a message's JSON or one of the action texts).
    void _finish(kit::Value result);
    QWidget *_header(QWidget *parent);
    QWidget *_org(QWidget *parent);
    QCheckBox *_switch(const char *name, bool value, bool pin, QWidget *parent);

    QScrollArea *_scroll;
    std::vector<QMetaObject::Connection> _listeners;
};

} // namespace sarn
