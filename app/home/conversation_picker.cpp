/*
 * Shows the conversations as a page to pick from and hands the choice back to a coroutine. pick
 * pushes the page and waits; a click runs choose, which closes the page with a small object of
 * name and ids that pick turns into a ShareTarget. One sync function does both the first fill and
 * the later refreshes from ImService. installShareScreens plugs the picker and the chat page into
 * ShareIn.
 */
#include "app/home/conversation_picker.h"

#include "app/home/conversation_delegate.h"
#include "app/home/conversation_model.h"
#include "app/home/home_page.h"
#include "app/navigation.h"
#include "app/session/im_service.h"
#include "app/ui/app_bar.h"
#include "app/ui/theme.h"
#include "kit/ui/navigator.h"

#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

namespace sarn {

namespace {

// No widget, or one outside a navigator, falls back to the navigator of navigatorKey(). The result
// can still be null, so callers check it.
kit::Navigator *navigatorFor(QWidget *context) {
    if (auto *nav = context ? kit::Navigator::of(context) : nullptr) return nav;
    return navigatorKey().currentState();
}

// Undoes the value_or("") in choose: an absent id travels as an empty string and becomes nullopt
// again here.
std::optional<QString> idOf(const std::optional<std::string> &id) {
    if (!id || id->empty()) return std::nullopt;
    return QString::fromStdString(*id);
}

} // namespace

ConversationPicker::ConversationPicker(const QString &title, const QString &subtitle,
                                       QWidget *parent)
    : QWidget(parent) {
    setObjectName("ConversationPicker");
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new AppBar(title, true, this));
    auto *sub = new QLabel(subtitle, this);
    sub->setObjectName("PickerSubtitle");
    sub->setWordWrap(true);
    sub->setContentsMargins(16, 4, 16, 8);
    sub->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px;").arg(colors::textSecondary.name()));
    sub->setVisible(!subtitle.isEmpty());
    col->addWidget(sub);
    _model = new ConversationModel(this);
    auto *delegate = new ConversationDelegate(_model, this);
    _list = new QListView(this);
    _list->setObjectName("PickerList");
    _list->setModel(_model);
    _list->setItemDelegate(delegate);
    // Lets the view use the size of one row for all, so the delegate has to give them the same
    // height.
    _list->setUniformItemSizes(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    connect(_list, &QListView::clicked, this, [this](const QModelIndex &i) { choose(i.row()); });
    col->addWidget(_list, 1);
    // The pointers in `all` lead into ImService's own list and are used only until sync returns;
    // the model keeps copies.
    auto sync = [this, delegate] {
        const auto &im = ImService::I();
        delegate->context.myID = im.userID;
        std::vector<const chatcore::ConversationInfo *> all;
        all.reserve(im.conversations.size());
        for (const auto &c : im.conversations)
            all.push_back(&c);
        _model->sync(all);
    };
    ImService::I().addListener(sync, this);
    sync();
}

void ConversationPicker::choose(int row) {
    if (row < 0 || row >= _model->rowCount()) return;
    const auto &c = _model->at(row);
    // The strings are copied out before pop, because the row belongs to the model of the page
    // being closed. The name passed on is never a remark.
    kit::Value picked = {{"name", conversationOpenTitle(c).toStdString()},
                         {"userID", c.userID.value_or("")},
                         {"groupID", c.groupID.value_or("")}};
    if (auto *nav = kit::Navigator::of(this)) nav->pop(std::move(picked));
}

kit::Task<std::vector<ShareTarget>> ConversationPicker::pick(QWidget *context, QString title,
                                                             QString subtitle) {
    kit::Navigator *nav = navigatorFor(context);
    if (!nav) co_return std::vector<ShareTarget>{};
    auto shown = nav->push(new ConversationPicker(title, subtitle));
    const kit::Value picked = co_await std::move(shown);
    // Anything but an object means the page closed without a choice.
    if (!picked.is_object()) co_return std::vector<ShareTarget>{};
    ShareTarget target;
    target.name = QString::fromStdString(picked.value("name", std::string()));
    target.userID = idOf(picked.value("userID", std::string()));
    target.groupID = idOf(picked.value("groupID", std::string()));
    co_return std::vector<ShareTarget>{target};
}

void installShareScreens() {
    auto &s = ShareIn::screens();
    s.pickConversations = [](QWidget *context, QString title, QString subtitle) {
        return ConversationPicker::pick(context, std::move(title), std::move(subtitle));
    };
    s.openConversation = [](QWidget *context, const ShareTarget &target, SharedContent content) {
        kit::Navigator *nav = navigatorFor(context);
        // Does nothing while no chat screen is set. screens() here is a different table from the
        // ShareIn::screens() filled above.
        if (!nav || !screens().chat) return;
        kit::launch(nav->push(screens().chat(target.name, target.userID, target.groupID,
                                             std::move(content))),
                    "shared content conversation");
    };
}

} // namespace sarn
