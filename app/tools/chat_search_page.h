#pragma once

#include "chatcore_kit/src/models/message.h"
#include "kit/clock.h"
#include "kit/task.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QTabBar;

namespace sarn {

class SearchResultsModel;
class SearchRowDelegate;
class Spinner;

// Searches the history of one conversation in three tabs: texts (by the IM core's local
// search), pictures and videos, and files (both by scanning the history page by page). A tap on
// a hit closes the page with that message; going back closes it with none.
class ChatSearchPage : public QWidget {
    Q_OBJECT
public:
    using Message = chatcore::Message;

    static constexpr std::int64_t kInputPauseMs = 350;
    static constexpr std::int64_t kPageSize = 100;   // history messages per request
    static constexpr std::int64_t kScanLimit = 3000; // history messages per run, at most
    static constexpr std::int64_t kTextSearchTypes[] = {101, 114};
    static constexpr int kGap = 2; // px between grid cells
    static constexpr int kColumns = 4;

    enum Tab { texts = 0, media = 1, files = 2 };

    explicit ChatSearchPage(QString conversationID, QWidget *parent = nullptr);

    // Pushes the page on the navigator of `context` and waits for the message picked; none when
    // the user goes back or there is no navigator.
    static kit::Task<std::optional<Message>> open(QWidget *context, QString conversationID);

    const QString conversationID;

    // The search field's text, trimmed, lower-cased and split at white space.
    QStringList _words() const;
    // One search for the tab that is current when it starts.
    kit::Task<> _run();
    void _onChanged(const QString &text);
    // Closes the page with `message`.
    void _pick(const Message &message);

    const std::vector<Message> &results() const { return _results; }
    bool loading() const { return _loading; }
    bool truncated() const { return _truncated; }
    int generation() const { return _generation; }
    SearchResultsModel *model() const { return _model; }

private:
    static kit::Task<> _runIn(QPointer<ChatSearchPage> self);
    // Brings the body up to the state.
    void _body();
    void _placeGrid();

    QLineEdit *_input;
    QTabBar *_tab;
    kit::TimerPtr _debounce;
    std::vector<Message> _results;
    bool _loading = false;
    bool _truncated = false;
    int _generation = 0;

    Spinner *_spinner;
    QListView *_list;
    QListView *_grid;
    QLabel *_footer;
    QWidget *_empty;
    SearchResultsModel *_model;
    SearchRowDelegate *_delegate;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace sarn
