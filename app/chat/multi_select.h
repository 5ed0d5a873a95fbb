#pragma once

#include "app/chat/rows/shown_messages.h"
#include "chatcore_kit/src/models/message.h"

#include <QObject>

#include <functional>
#include <set>
#include <string>
#include <vector>

class QPushButton;
class QWidget;

namespace sarn {

// The conversation screen's multi-select mode: which messages are selected, and the bar that
// forwards or deletes them. The screen shows the mode (the check column, the count in its title)
// and runs the bar's actions.
class MultiSelect : public QObject {
    Q_OBJECT
public:
    static constexpr int kCheckColumn = 40; // px, the check column beside the rows
    static constexpr int kBarHeight = 52;   // px, the action bar

    // `selectable` says which messages can be selected (the forwardable ones).
    MultiSelect(std::function<bool(const chatcore::Message &)> selectable, QObject *parent);

    bool active() const { return _active; }
    std::size_t count() const { return _selected.size(); }
    // By client id; "" stands for a message without one.
    bool isSelected(const std::string &clientMsgID) const { return _selected.count(clientMsgID); }
    const std::set<std::string> &selected() const { return _selected; }
    bool selectable(const chatcore::Message &message) const { return _selectable(message); }
    // The selected messages among `shown`, in its order; with `selectableOnly` only those that
    // can still be selected.
    std::vector<chatcore::Message> chosen(const ShownMessages &shown, bool selectableOnly) const;

    // Starts the mode with `first` selected when it can be.
    void enter(const chatcore::Message &first);
    // Leaves the mode; nothing stays selected.
    void exit();
    // Selects or deselects a message; nothing outside the mode or for one that cannot be.
    void toggle(const chatcore::Message &message);

    // The action bar, or nullptr while it has never been needed.
    QWidget *bar() const { return _bar; }
    // Builds the bar (hidden) on first need, as a child of `parent`.
    QWidget *ensureBar(QWidget *parent);
    // Shows the bar in the mode, with the count on its buttons.
    void refreshBar();

Q_SIGNALS:
    // The mode began or ended.
    void modeChanged();
    // A message was selected or deselected.
    void selectionChanged();
    // The bar's buttons.
    void forwardRequested();
    void deleteRequested();

private:
    std::function<bool(const chatcore::Message &)> _selectable;
    bool _active = false;
    std::set<std::string> _selected;
    QWidget *_bar = nullptr;
    QPushButton *_forwardButton = nullptr;
    QPushButton *_deleteButton = nullptr;
};

} // namespace sarn
