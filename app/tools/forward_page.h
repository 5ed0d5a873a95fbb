#pragma once

#include "app/forward_target.h"
#include "app/side_server/directory.h"
#include "kit/task.h"
#include "kit/value.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QListView;
class QPushButton;

namespace sarn {

class ElidedLabel;
class ForwardModel;
class SearchField;
class ToggleSwitch;

// The screen on which the user chooses where messages or shared content go. It sends nothing:
// it closes with the chosen targets (and, for several messages, whether to merge them), or with
// none when the user goes back.
//
// Multi-select mode ticks any number of targets, in order, with a contacts button and a send
// button; pick-one mode closes on the first tap and lists the directory below the recent
// conversations.
class ForwardPage : public QWidget {
    Q_OBJECT
public:
    // `count`: how many messages go; above 1 the merge switch shows. `title` none: "转发给".
    // `subtitle`: a note under the search field, at most two lines.
    ForwardPage(int count, std::optional<QString> title, std::optional<QString> subtitle,
                bool pickOne, QWidget *parent = nullptr);

    // Pushes the page on the navigator of `context` (the root navigator when it has none) and
    // waits for its result; none when the user goes back or there is no navigator.
    static kit::Task<std::optional<ForwardResult>> pick(QWidget *context, int count,
                                                        std::optional<QString> title,
                                                        std::optional<QString> subtitle,
                                                        bool pickOne);

    // The recent conversations as targets, in the conversation list's order, computed anew.
    std::vector<FwdTarget> _recent() const;
    // Loads the directory members (pick-one mode).
    kit::Task<> _loadDir();
    // Runs the contacts picker and ticks the people picked.
    kit::Task<> _addContacts();

    // A tap on list row `row`: closes with it (pick-one) or toggles it (multi-select).
    void tap(int row);
    // What the send button closes the page with.
    ForwardResult result() const;

    ForwardModel *model() const { return _model; }
    QListView *list() const { return _list; }
    const std::vector<std::pair<QString, FwdTarget>> &selected() const { return _selected; }
    const std::vector<Member> &members() const { return _members; }
    bool merge() const { return _merge; }
    // The directory has been asked for and has not answered yet.
    bool loadingDirectory() const { return _loadingDir; }

    static kit::Value toValue(const ForwardResult &result);
    static std::optional<ForwardResult> fromValue(const kit::Value &value);

private:
    void rebuild();
    void complete(const ForwardResult &result);
    void put(FwdTarget target);
    bool isSelected(const QString &key) const;

    const int _count;
    const bool _pickOne;
    // In selection order; a key appears once.
    std::vector<std::pair<QString, FwdTarget>> _selected;
    bool _merge = true;
    QString _query;
    std::vector<Member> _members;
    bool _loadingDir = false;

    SearchField *_search;
    ToggleSwitch *_mergeSwitch = nullptr;
    ForwardModel *_model;
    QListView *_list;
    QPushButton *_send = nullptr;
};

} // namespace sarn
