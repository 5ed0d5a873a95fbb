#pragma once

#include "kit/task.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

class QWidget;

namespace sarn {

// The proposed name of a new group: the own nickname and the first pick's nickname (its ID
// when the directory lacks it), the empty ones left out, joined by "、". Later picks are not
// named.
QString proposedGroupName(const QString &ownNickname, const QString &firstPick,
                          const std::map<QString, QString> &nicknames);

// The "群聊名称" dialog over the window of `anchor`, pre-filled with `proposed`; ends with the
// trimmed name on "创建", none on "取消" or any other dismissal.
kit::Task<std::optional<QString>> askGroupName(QWidget *anchor, QString proposed);

// Group creation from `context`: pick the members, confirm a name, create the group in the IM
// core, refresh the conversation list and open the new group's conversation on the navigator
// of `context`. Stops quietly when the picker or dialog is cancelled or `context` is gone; a
// failed creation shows "创建失败：…".
kit::Task<> startCreateGroup(QWidget *context);

} // namespace sarn
