/*
 * Builds the card-like bubbles for files, merged histories, locations and call records out of
 * frames, labels and icons. The file, merged and location cards have fixed widths, so their longer
 * texts are cut to a known width before they reach a label. The builders set no tap action; that
 * is left to the caller. Child widgets are parented within the card and go when it is deleted.
 */
#include "app/chat/rows/card_bubbles.h"

#include "app/ui/icons.h"
#include "app/chat/rows/row_rules.h"
#include "app/l10n/l10n.h"
#include "app/text/map_link.h"
#include "app/ui/theme.h"
#include "kit/ui/plain_label.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextLayout>
#include <QVBoxLayout>

namespace sarn {

namespace {

constexpr int kPad = 12;
constexpr int kTileW = 40;
constexpr int kTileH = 46;
constexpr int kStripH = 72;
constexpr qreal kNamePx = 14.5;
constexpr qreal kSmallPx = 12;

QString qs(const std::optional<std::string> &s) {
    return s ? QString::fromStdString(*s) : QString();
}

// Falls back to 1.0 when there is no application object to ask.
qreal dpr() { return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0; }

QLabel *iconLabel(IconKind kind, int size, const QColor &color, QWidget *parent) {
    auto *label = new kit::PlainLabel(parent);
    // The icon is drawn for the screen's pixel ratio, while the label keeps the logical size, so
    // it stays sharp without growing on dense screens.
    label->setPixmap(iconPixmap(kind, size, color, dpr()));
    label->setFixedSize(size, size);
    return label;
}

QLabel *cutLabel(const QString &text, qreal px, const QColor &color, int width, int lines,
                 QWidget *parent, bool semiBold = false) {
    auto *label = rowLabel(QString(), px, color, parent);
    // The weight has to be set before the text is cut: bold text is wider, and measuring with the
    // normal weight could let the line run past `width`.
    if (semiBold) {
        QFont f = label->font();
        f.setWeight(QFont::DemiBold);
        label->setFont(f);
    }
    label->setText(elideLines(text, label->font(), width, lines));
    return label;
}

} // namespace

// QTextLayout finds the line breaks. Lines before the last allowed one are copied as they are, and
// the last one gets all the remaining text, elided to `width`. With `maxLines` 2, the first line
// is copied and everything from the second line's start is cut into one line. `maxLines` must be
// at least 1, because with 0 the test below compares against -1 and nothing is ever cut.
QString elideLines(const QString &text, const QFont &font, int width, int maxLines) {
    const QFontMetrics fm(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // Setting the width is what decides how much text the line takes, so it must come before
        // `textLength` is read.
        line.setLineWidth(width);
        if (int(lines.size()) == maxLines - 1) {
            // Line feeds in the rest become spaces, so the last line cannot spill into further
            // ones.
            lines << fm.elidedText(text.mid(line.textStart()).replace(QLatin1Char('\n'), ' '),
                                   Qt::ElideRight, width);
            break;
        }
        // Trimming drops the space left at the break.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

BubbleFrame *fileBubble(const chatcore::Message &message, QWidget *parent) {
    const chatcore::FileElem elem = message.fileElem.value_or(chatcore::FileElem{});
    auto *card = new BubbleFrame(Qt::white, parent);
    card->setObjectName(QStringLiteral("fileBubble"));
    card->setFixedWidth(rowsize::kFileCardWidth);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(kPad, kPad, kPad, kPad);
    row->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    const QString name =
        elem.fileName && !elem.fileName->empty() ? qs(elem.fileName) : tl(QStringLiteral("文件"));
    // What is left beside the tile: for a 240 px card, 240 - 24 - 10 - 40 = 166 px. The 10 is the
    // row's spacing, so the two must change together.
    const int textWidth = rowsize::kFileCardWidth - 2 * kPad - 10 - kTileW;
    auto *nameLabel = cutLabel(name, kNamePx, colors::text, textWidth, 2, card);
    nameLabel->setObjectName(QStringLiteral("fileName"));
    texts->addWidget(nameLabel);
    const QString size = _fmtSize(elem.fileSize);
    // When no size text comes back, the line is left out rather than shown blank.
    if (!size.isEmpty()) {
        auto *sizeLabel = rowLabel(size, kSmallPx, rowcolor::grey, card);
        sizeLabel->setObjectName(QStringLiteral("fileSize"));
        texts->addWidget(sizeLabel);
    }
    // Takes up spare height, so the texts stay at the top beside a taller tile.
    texts->addStretch(1);
    row->addLayout(texts, 1);
    // The tile has no tap action of its own, so clicks on it are ignored there and reach the card.
    auto *tile = new BubbleFrame(rowcolor::fileTile, card, 6);
    tile->setFixedSize(kTileW, kTileH);
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(iconLabel(IconKind::file, 24, Qt::white, tile), 0, Qt::AlignCenter);
    row->addWidget(tile, 0, Qt::AlignTop);
    return card;
}

BubbleFrame *mergedBubble(const chatcore::Message &message, QWidget *parent) {
    const chatcore::MergeElem elem = message.mergeElem.value_or(chatcore::MergeElem{});
    auto *card = new BubbleFrame(Qt::white, parent, kBubbleRadius, rowcolor::cardBorder);
    card->setObjectName(QStringLiteral("mergedBubble"));
    card->setFixedWidth(rowsize::kCardWidth);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(kPad, 10, kPad, 8);
    col->setSpacing(4);
    // The text width inside the padding: 230 - 2 * 12 = 206 px for a 230 px card.
    const int w = rowsize::kCardWidth - 2 * kPad;
    const QString title =
        elem.title && !elem.title->empty() ? qs(elem.title) : tl(QStringLiteral("聊天记录"));
    auto *titleLabel = cutLabel(title, kNamePx, colors::text, w, 1, card, true);
    titleLabel->setObjectName(QStringLiteral("mergedTitle"));
    col->addWidget(titleLabel);
    const auto abstract = elem.abstractList.value_or(std::vector<std::string>{});
    // At most two entries are shown; a missing or shorter list simply gives fewer lines.
    for (std::size_t i = 0; i < abstract.size() && i < 2; ++i) {
        auto *line =
            cutLabel(QString::fromStdString(abstract[i]), kSmallPx, rowcolor::grey, w, 1, card);
        line->setObjectName(QStringLiteral("mergedLine"));
        col->addWidget(line);
    }
    auto *divider = new QFrame(card);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFrameShape(QFrame::HLine);
    col->addWidget(divider);
    // This footer is fixed, so it appears below the divider whatever the title says.
    col->addWidget(rowLabel(tl(QStringLiteral("聊天记录")), kSmallPx, rowcolor::grey, card));
    return card;
}

BubbleFrame *locationBubble(const chatcore::Message &message, QWidget *parent) {
    const chatcore::LocationElem elem = message.locationElem.value_or(chatcore::LocationElem{});
    auto *card = new BubbleFrame(Qt::white, parent);
    card->setObjectName(QStringLiteral("locationBubble"));
    // The strip below has square corners and touches the card's bottom edge; without the clip it
    // would stick out past the rounded corners.
    card->setClipToShape(true);
    card->setFixedWidth(rowsize::kCardWidth);
    auto *col = new QVBoxLayout(card);
    // No side margins, so that the strip can run from edge to edge. The description gets its
    // padding from its own margins instead, which match the width it is cut to.
    col->setContentsMargins(0, 10, 0, 0);
    col->setSpacing(8);
    const QString description = elem.description && !elem.description->empty()
                                    ? qs(elem.description)
                                    : tl(QStringLiteral("位置"));
    auto *descLabel =
        cutLabel(description, kNamePx, colors::text, rowsize::kCardWidth - 2 * kPad, 2, card);
    descLabel->setObjectName(QStringLiteral("locationDescription"));
    descLabel->setContentsMargins(kPad, 0, kPad, 0);
    col->addWidget(descLabel);
    auto *strip = new BubbleFrame(rowcolor::locationStrip, card, 0);
    strip->setFixedHeight(kStripH);
    auto *stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(kPad, 0, kPad, 0);
    stripRow->setSpacing(8);
    stripRow->addWidget(iconLabel(IconKind::place, 26, rowcolor::fileTile, strip));
    // The coordinates need both values. Without them the strip keeps only its icon, and the
    // stretch holds that at the left.
    if (elem.latitude && elem.longitude) {
        auto *coords = rowLabel(tl(QStringLiteral("{0}\n在 Google 地图中打开"),
                                   {coordText(*elem.latitude, *elem.longitude).toStdString()}),
                                kSmallPx, rowcolor::grey, strip);
        coords->setObjectName(QStringLiteral("locationCoords"));
        stripRow->addWidget(coords, 1);
    } else {
        stripRow->addStretch(1);
    }
    col->addWidget(strip);
    return card;
}

BubbleFrame *callRecordBubble(const CallRecord &record, bool own, QWidget *parent) {
    auto *bubble = new BubbleFrame(own ? rowcolor::ownBubble : rowcolor::otherBubble, parent);
    bubble->setObjectName(QStringLiteral("callRecordBubble"));
    auto *row = new QHBoxLayout(bubble);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    // Only the result "ok" gives the dark icon; every other value, known or not, gives red.
    const QColor iconColor = record.result == "ok" ? colors::text : rowcolor::error;
    // Media other than "video" falls back to the phone icon.
    row->addWidget(iconLabel(record.media == "video" ? IconKind::videoCamera : IconKind::phone, 18,
                             iconColor, bubble));
    auto *text = rowLabel(callRecordText(record, own), 14.5, colors::text, bubble);
    text->setObjectName(QStringLiteral("callRecordText"));
    row->addWidget(text);
    return bubble;
}

BubbleFrame *groupCallRecordBubble(const GroupCallRecord &record, QWidget *parent) {
    auto *bubble = new BubbleFrame(Qt::white, parent);
    bubble->setObjectName(QStringLiteral("groupCallRecordBubble"));
    auto *row = new QHBoxLayout(bubble);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    row->addWidget(iconLabel(record.media == "video" ? IconKind::videoCamera : IconKind::phone, 18,
                             colors::brand, bubble));
    auto *text = rowLabel(groupCallRecordText(record), 14.5, colors::text, bubble);
    text->setObjectName(QStringLiteral("callRecordText"));
    // This text is not cut, so a long record wraps onto more lines and makes the bubble taller.
    text->setWordWrap(true);
    row->addWidget(text, 1);
    return bubble;
}

} // namespace sarn
