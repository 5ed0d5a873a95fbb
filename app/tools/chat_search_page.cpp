/*
 * Searches one conversation for text, for pictures and videos or for files, and gives the chosen
 * message back to the caller. open() pushes the page and waits; _pick() pops it with the message
 * as JSON, which open() turns into a Message again. Opening the page, typing and changing the tab
 * start _run(), which fills _results and lets _body() bring the widgets into line with the tab,
 * _results and _loading. _generation numbers the runs: one that resumes after a newer run has
 * begun, or after the page is gone, drops what it found.
 */
#include "app/tools/chat_search_page.h"

#include "app/l10n/l10n.h"
#include "app/navigation.h"
#include "app/ui/icons.h"
#include "app/tools/search_rows.h"
#include "app/tools/search_text.h"
#include "app/ui/app_bar.h"
#include "app/ui/empty_state.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/ui/page_frame.h"
#include "chatcore_kit/src/chat_core.h"
#include "kit/errors.h"
#include "kit/ui/navigator.h"
#include "kit/ui/plain_label.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace sarn {

namespace {

constexpr std::int64_t kPicture = 102;
constexpr std::int64_t kVideo = 104;
constexpr std::int64_t kFile = 105;

QListView *resultView(const QString &name, QWidget *parent) {
    auto *view = new QListView(parent);
    view->setObjectName(name);
    view->setFrameShape(QFrame::NoFrame);
    view->setMouseTracking(true);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    // Rows may differ in height, so the view must ask the delegate for the size of every item
    // instead of reusing the first one's.
    view->setUniformItemSizes(false);
    return view;
}

} // namespace

ChatSearchPage::ChatSearchPage(QString conversationID_, QWidget *parent)
    : QWidget(parent), conversationID(std::move(conversationID_)) {
    paintPage(this, QStringLiteral("ChatSearchPage"), Qt::white);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *bar = new AppBar(QString(), true, this);
    // The search field takes the place of the title: it joins the bar's own row with a stretch of
    // 1 and so fills the free width.
    bar->title()->hide();
    _input = new QLineEdit(bar);
    _input->setObjectName(QStringLiteral("ChatSearchField"));
    _input->setPlaceholderText(tl(QStringLiteral("搜索")));
    _input->setFrame(false);
    _input->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; "
                                         "font-size: 16px; }"));
    if (auto *row = qobject_cast<QHBoxLayout *>(bar->layout())) row->addWidget(_input, 1);
    col->addWidget(bar);
    connect(_input, &QLineEdit::textChanged, this, [this](const QString &t) { _onChanged(t); });

    // The labels must stay in the order of texts, media and files, which are compared with the tab
    // index. They are added before currentChanged is connected, because adding the first tab emits
    // that signal and would start a run before the other widgets exist.
    _tab = new QTabBar(this);
    _tab->setObjectName(QStringLiteral("ChatSearchTabs"));
    _tab->setExpanding(true);
    _tab->setDrawBase(false);
    for (const char *label : {"文字", "图片/视频", "文件"})
        _tab->addTab(tl(QString::fromUtf8(label)));
    col->addWidget(_tab);
    // A tab change has settled once currentChanged is emitted: the run starts at once.
    connect(_tab, &QTabBar::currentChanged, this, [this] { kit::launch(_run(), "chat search"); });

    _spinner = new Spinner(28, colors::brand, this);
    _spinner->setObjectName(QStringLiteral("ChatSearchSpinner"));
    col->addWidget(_spinner, 1, Qt::AlignCenter);

    _model = new SearchResultsModel(this);
    _delegate = new SearchRowDelegate(this);
    _list = resultView(QStringLiteral("ChatSearchList"), this);
    // The list and the grid share one model and one delegate; _body() shows at most one of the two
    // views and tells the model which kind of row to supply.
    _list->setModel(_model);
    _list->setItemDelegate(_delegate);
    col->addWidget(_list, 1);
    _grid = resultView(QStringLiteral("ChatSearchGrid"), this);
    _grid->setViewMode(QListView::IconMode);
    _grid->setMovement(QListView::Static);
    _grid->setResizeMode(QListView::Adjust);
    _grid->setSpacing(0);
    _grid->setModel(_model);
    _grid->setItemDelegate(_delegate);
    // The cell size follows the width of the grid, so the page has to learn of the grid's own
    // resize events; see eventFilter().
    _grid->installEventFilter(this);
    col->addWidget(_grid, 1);
    for (QListView *view : {_list, _grid})
        connect(view, &QListView::clicked, this, [this](const QModelIndex &index) {
            if (const Message *m = _model->messageAt(index.row())) _pick(*m);
        });

    _footer = new kit::PlainLabel(tl(QStringLiteral("只显示最近的记录")), this);
    _footer->setObjectName(QStringLiteral("ChatSearchFooter"));
    _footer->setAlignment(Qt::AlignCenter);
    _footer->setStyleSheet(QStringLiteral("font-size: 12px; color: %1; padding: 10px;")
                               .arg(colors::textSecondary.name()));
    col->addWidget(_footer);

    _empty = new QWidget(this);
    _empty->setObjectName(QStringLiteral("ChatSearchEmpty"));
    _empty->setLayout(new QVBoxLayout);
    _empty->layout()->setContentsMargins(0, 0, 0, 0);
    col->addWidget(_empty, 1);

    // Focus given to the page goes to the input field, which is what open() relies on when it
    // focuses the page.
    setFocusProxy(_input);
    // These two calls come last because they use the tabs, the views, the footer and the empty
    // area created above.
    _body();
    kit::launch(_run(), "chat search");
}

kit::Task<std::optional<chatcore::Message>> ChatSearchPage::open(QWidget *context,
                                                                 QString conversationID) {
    // The navigator around `context` is preferred, then the application's own. With neither there
    // is nowhere to show the page, and the result is none.
    kit::Navigator *nav = context ? kit::Navigator::of(context) : nullptr;
    if (!nav) nav = navigatorKey().currentState();
    if (!nav) co_return std::nullopt;
    auto *page = new ChatSearchPage(std::move(conversationID));
    auto shown = nav->push(page);
    // The focus must be set before the await below, which ends only once the page has delivered
    // its result.
    page->setFocus();
    kit::Value result = co_await std::move(shown);
    // A page closed without a choice delivers no JSON object, which counts as no message.
    if (!result.is_object()) co_return std::nullopt;
    try {
        co_return Message::fromJson(result);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QStringList ChatSearchPage::_words() const { return searchWords(_input->text()); }

void ChatSearchPage::_onChanged(const QString &) {
    // A further change of the text replaces the timer held in _debounce, and the run reads the
    // words from the field when it starts, not from the signal.
    _debounce =
        kit::Clock::I().oneShot(kInputPauseMs, [this] { kit::launch(_run(), "chat search"); });
}

void ChatSearchPage::_pick(const Message &message) {
    // Pops only while this page is on top. A second click after the page has been popped, or one
    // while another page covers it, would otherwise close the wrong page.
    if (auto *nav = kit::Navigator::of(this); nav && nav->top() == this) nav->pop(message.toJson());
}

// The coroutine works through a QPointer instead of `this`, because the page may be destroyed
// while a search is suspended; the pointer then becomes null.
kit::Task<> ChatSearchPage::_run() { return _runIn(QPointer(this)); }

kit::Task<> ChatSearchPage::_runIn(QPointer<ChatSearchPage> self) {
    // Taking a new number makes any earlier run stale. The tab is read once, so this run keeps its
    // filter even if the user changes the tab meanwhile.
    const int run = ++self->_generation;
    const int tab = self->_tab->currentIndex();
    self->_loading = true;
    self->_truncated = false;
    // The old results go first: _body() shows the spinner only while loading with no results to
    // show.
    self->_results.clear();
    self->_body();

    const std::string conversation = self->conversationID.toStdString();
    auto &messages = chatcore::ChatCore::iMManager().messageManager;
    std::vector<Message> found;
    bool truncated = false;
    try {
        if (tab == texts) {
            const QStringList words = self->_words();
            // Without words there is nothing to search for. Loading must still be ended here, or
            // the spinner would stay in place of the prompt.
            if (words.isEmpty()) {
                if (run == self->_generation) {
                    self->_loading = false;
                    self->_body();
                }
                co_return;
            }
            std::vector<std::string> keywords;
            for (const QString &w : words)
                keywords.push_back(w.toStdString());
            auto search =
                messages.searchLocalMessages(conversation, std::move(keywords),
                                             std::vector<std::int64_t>(std::begin(kTextSearchTypes),
                                                                       std::end(kTextSearchTypes)));
            chatcore::SearchResult result = co_await std::move(search);
            // The page may be gone after the await above. This loop touches only local values, and
            // the check before the results are stored covers both branches.
            for (const auto &item :
                 result.searchResultItems.value_or(std::vector<chatcore::SearchResultItems>()))
                for (const Message &m : item.messageList.value_or(std::vector<Message>()))
                    found.push_back(m);
        } else {
            // No start message asks for the first page of history; later fetches continue from a
            // message of the page before.
            std::optional<Message> start;
            std::int64_t scanned = 0;
            while (scanned < kScanLimit) {
                auto fetch = messages.getAdvancedHistoryMessageList(conversation, start, kPageSize);
                chatcore::AdvancedMessage page = co_await std::move(fetch);
                // This check cannot wait until the end, since the lines below read the words and
                // the generation from the page.
                if (!self) co_return;
                const std::vector<Message> list = page.messageList.value_or(std::vector<Message>());
                if (list.empty()) break;
                // The typed words filter file names only; the media tab ignores them.
                const QStringList words = tab == files ? self->_words() : QStringList();
                for (auto it = list.rbegin(); it != list.rend(); ++it) {
                    const std::int64_t type = it->contentType.value_or(0);
                    if (tab == media ? (type == kPicture || type == kVideo)
                                     : (type == kFile && nameHasAllWords(fileNameOf(*it), words)))
                        found.push_back(*it);
                }
                // The next fetch continues from the first entry of this page, whether or not that
                // entry matched. A run that has become stale stops here and spares the remaining
                // fetches.
                start = list.front();
                if (self->_generation != run) co_return;
                // Messages read are counted, not matches, so a conversation with few files cannot
                // keep the loop going past the limit. Whole pages are added, so the count may end
                // slightly above kScanLimit.
                scanned += std::int64_t(list.size());
                if (page.isEnd.value_or(false)) break;
            }
            truncated = scanned >= kScanLimit;
        }
    } catch (...) {
        // A failure is only logged. Matches from pages read before it are kept and shown below,
        // and `truncated` stays false.
        qDebug().noquote() << QStringLiteral("chat search failed: ") +
                                  QString::fromStdString(kit::describe(std::current_exception()));
    }
    // Newest first. A message without a send time counts as 0 and goes to the end, and messages
    // with equal times keep the order in which they were found.
    std::stable_sort(found.begin(), found.end(), [](const Message &a, const Message &b) {
        return a.sendTime.value_or(0) > b.sendTime.value_or(0);
    });
    // The pointer is tested before the generation is read through it. A stale run must not write
    // here, as it would replace the newer run's results and end its loading state.
    if (!self || self->_generation != run) co_return;
    self->_results = std::move(found);
    self->_truncated = truncated;
    self->_loading = false;
    self->_body();
}

void ChatSearchPage::_body() {
    const int tab = _tab->currentIndex();
    const QStringList words = _words();
    const auto kind = tab == media   ? SearchResultsModel::Kind::thumb
                      : tab == files ? SearchResultsModel::Kind::file
                                     : SearchResultsModel::Kind::text;
    // The model is updated even when there are no results, so rows of an earlier search or another
    // tab do not linger.
    _model->setResults(kind, _results, words);
    const bool has = !_results.empty();
    // Of spinner, list, grid and empty area exactly one is visible: results show the list or the
    // grid, no results show the spinner while loading and the empty area afterwards.
    _spinner->setVisible(_loading && !has);
    _list->setVisible(has && tab != media);
    _grid->setVisible(has && tab == media);
    _footer->setVisible(has && _truncated);
    if (tab == media) _placeGrid();

    const bool empty = !has && !_loading;
    if (empty) {
        // Only the text tab needs words to search at all, so only there does an empty field ask
        // for input; the other tabs report that nothing was found.
        const bool prompt = tab == texts && words.isEmpty();
        const QString title = prompt ? tl(QStringLiteral("输入关键词查找聊天记录"))
                                     : tl(QStringLiteral("没有找到相关记录"));
        // The title stands for the whole state, as icon and hint change together with it. The
        // widget is rebuilt only when the title differs, and the old one is deleted first so that
        // the layout holds just one.
        auto *old = _empty->findChild<EmptyState *>();
        if (!old || old->property("title").toString() != title) {
            delete old;
            auto *state = new EmptyState(
                icon(prompt ? IconKind::search : IconKind::searchOff, colors::brand), title,
                prompt ? QString() : tl(QStringLiteral("换个关键词，或换一个分类试试")), {}, {},
                false, _empty);
            state->setProperty("title", title);
            _empty->layout()->addWidget(state);
        }
    }
    _empty->setVisible(empty);
}

void ChatSearchPage::_placeGrid() {
    // The width leaves room for the scroll bar whether it shows or not: cells that changed size
    // with it would bring it back and forth.
    const int width = _grid->width() - 2 * _grid->frameWidth() -
                      _grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, _grid);
    // Each grid slot is a cell and the gap to its right and below it.
    const int cell = std::max(1, (width - kColumns * kGap) / kColumns);
    // Division rounds down, so kColumns slots of cell plus gap fit into the width. Nothing is set
    // when the size is unchanged, which spares a new layout on resizes that do not alter the cells
    // and on repeated calls from _body().
    if (_delegate->thumbSize == cell && _grid->gridSize().width() == cell + kGap) return;
    _delegate->thumbSize = cell;
    _grid->setGridSize(QSize(cell + kGap, cell + kGap));
}

bool ChatSearchPage::eventFilter(QObject *watched, QEvent *event) {
    // The event is only observed and then passed on, so the grid still handles its own resize.
    if (watched == _grid && event->type() == QEvent::Resize) _placeGrid();
    return QWidget::eventFilter(watched, event);
}

} // namespace sarn
