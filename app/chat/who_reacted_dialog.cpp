/*
 * Builds a dialog from one reaction chip, with the emoji, the number of people and their names,
 * then shows it over the anchor and waits for it as a coroutine. The content is complete before it
 * is shown, and the dialog's result is dropped.
 */
#include "app/chat/who_reacted_dialog.h"

#include "app/l10n/l10n.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/plain_label.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

namespace sarn {

namespace {

constexpr int kEmojiPx = 40;
constexpr int kNamesMaxHeight = 220;

} // namespace

kit::Task<> showWhoReacted(QWidget *anchor, ReactionChip chip) {
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("whoReacted"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(24, 20, 24, 12);
    col->setSpacing(8);

    auto *emoji = new kit::PlainLabel(chip.emoji, content);
    emoji->setObjectName(QStringLiteral("whoReactedEmoji"));
    emoji->setAlignment(Qt::AlignCenter);
    QFont big = emoji->font();
    big.setPixelSize(kEmojiPx);
    emoji->setFont(big);
    col->addWidget(emoji);

    // The number comes from the user ids and the list below from the names, so the two agree only
    // if the chip's lists have equal length.
    auto *count = new kit::PlainLabel(
        tl(QStringLiteral("{0} 人回应"), {static_cast<std::int64_t>(chip.userIDs.size())}),
        content);
    count->setObjectName(QStringLiteral("whoReactedCount"));
    count->setAlignment(Qt::AlignCenter);
    col->addWidget(count);

    QStringList names;
    for (const QString &n : chip.names)
        names << n;
    // Two names A and B become "A、B". The label has no parent here because setWidget() below hands
    // it to the scroll area.
    auto *list = new kit::PlainLabel(names.join(QStringLiteral("、")));
    list->setObjectName(QStringLiteral("whoReactedNames"));
    list->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    list->setWordWrap(true);
    auto *scroll = new QScrollArea(content);
    scroll->setFrameShape(QFrame::NoFrame);
    // The label follows the viewport's width and wraps there, so long lists grow downwards and
    // scroll beyond 220 px.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(kNamesMaxHeight);
    scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    scroll->setWidget(list);
    // This has to follow setWidget(), which turns background filling on for the widget it
    // receives.
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    col->addWidget(scroll);

    auto *ok = new QPushButton(tl(QStringLiteral("确定")), content);
    ok->setObjectName(QStringLiteral("dialogButton"));
    ok->setFlat(true);
    ok->setCursor(Qt::PointingHandCursor);
    QObject::connect(ok, &QPushButton::clicked, ok, [ok] {
        // The overlay is looked up at the click because the content is not in a dialog yet when
        // the button is made; without an overlay the click does nothing.
        if (auto *o = kit::ModalOverlay::of(ok)) o->finish(true);
    });
    col->addWidget(ok, 0, Qt::AlignRight);

    auto shown = kit::showDialog(anchor, content);
    co_await std::move(shown);
}

} // namespace sarn
