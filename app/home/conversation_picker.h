#pragma once

#include "app/media/share_in.h"
#include "kit/task.h"

#include <QWidget>

#include <vector>

class QListView;

namespace sarn {

class ConversationModel;

// The conversation list in its pick-one mode: a page with a title and a subtitle over the
// conversations; a tap closes it with that conversation.
class ConversationPicker : public QWidget {
    Q_OBJECT
public:
    ConversationPicker(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    QListView *list() const { return _list; }
    ConversationModel *model() const { return _model; }

    // Pushes the picker on the navigator of `context`; ends with the chosen conversation, none
    // when the picker closed without a choice or there is no navigator.
    static kit::Task<std::vector<ShareTarget>> pick(QWidget *context, QString title,
                                                    QString subtitle);

private:
    void choose(int row);

    ConversationModel *_model;
    QListView *_list;
};

} // namespace sarn
