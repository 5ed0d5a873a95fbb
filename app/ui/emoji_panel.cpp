/*
 * Builds the picker's widgets and works out the display size of a text made only of emoji. The
 * constructor lays out a tab row above a scroll area, then fills them through buildTabs and
 * rebuild. After that _tab drives the panel: a tab click reaches selectTab, which changes _tab and
 * calls rebuild, which moves the underline and has buildGrid replace the grid. Resizes of the
 * panel or the viewport enter buildGrid directly, and _gridTab and _gridWidth tell it when the
 * present grid can stay. Picks leave through the constructor's callbacks.
 */
#include "app/ui/emoji_panel.h"

#include "app/l10n/l10n.h"
#include "app/ui/icons.h"
#include "app/ui/theme.h"
#include "kit/binding.h"
#include "kit/ui/graphemes.h"

#include <QBuffer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace sarn {

namespace {

// Extended pictographic code points, the regional indicators of flags, the combining keycap.
const QRegularExpression &pictographic() {
    // Compiled once, on first use. Plain digits are not Extended_Pictographic, so "12" does not
    // match, while a keycap such as 1 followed by U+20E3 does.
    static const QRegularExpression re(
        QStringLiteral("[\\p{Extended_Pictographic}\\x{1F1E6}-\\x{1F1FF}\\x{20E3}]"));
    return re;
}

// Scales while decoding and keeps the aspect ratio: a 400 by 300 image asked for at width 200
// becomes 200 by 150. When loading throws, the result is a null image, so a button merely lacks
// its picture.
QImage decodeAtWidth(const QString &asset, int width) {
    try {
        QByteArray bytes = kit::Assets::load(asset);
        // The buffer refers to bytes without copying them, so bytes must be declared first and
        // outlive the reader.
        QBuffer buf(&bytes);
        QImageReader reader(&buf);
        const QSize s = reader.size();
        if (s.isValid() && s.width() > 0)
            reader.setScaledSize(QSize(width, qMax(1, s.height() * width / s.width())));
        return reader.read();
    } catch (const std::exception &) {
        return {};
    }
}

// A tab: its label, and the brand-green line under it while selected.
class TabButton : public QToolButton {
public:
    using QToolButton::QToolButton;
    bool selected = false;

protected:
    void paintEvent(QPaintEvent *e) override {
        QToolButton::paintEvent(e);
        if (!selected) return;
        QPainter p(this);
        p.fillRect(QRect(0, height() - 2, width(), 2), colors::brand);
    }
};

QToolButton *flatButton(QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return b;
}

} // namespace

std::optional<double> emojiOnlySize(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    // No emoji sequence holds a letter: most texts end here, before they are cut into clusters.
    if (std::any_of(t.begin(), t.end(), [](QChar c) { return c.isLetter(); })) return std::nullopt;
    QStringList clusters;
    // Whitespace clusters are dropped, so emoji separated by spaces count as if they stood
    // together.
    for (const QString &c : kit::graphemes(t))
        if (!c.trimmed().isEmpty()) clusters.append(c);
    if (clusters.isEmpty() || clusters.size() > 3) return std::nullopt;
    for (const QString &c : clusters)
        if (!pictographic().match(c).hasMatch()) return std::nullopt;
    // Indexed by cluster count less one: two emoji give sizes[1], 88. The check above keeps the
    // count within 1 to 3.
    static constexpr double sizes[] = {112, 88, 68};
    return sizes[clusters.size() - 1];
}

EmojiPanel::EmojiPanel(std::function<void(QString)> onEmoji, std::function<void()> onBackspace,
                       std::function<void(Sticker)> onSticker, QWidget *parent)
    : QWidget(parent), _onEmoji(std::move(onEmoji)), _onBackspace(std::move(onBackspace)),
      _onSticker(std::move(onSticker)) {
    setObjectName(QStringLiteral("emojiPanel"));
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#emojiPanel { background: #ffffff; }"));
    _tab = _onSticker ? kStickerTab : emojiCategories().front().head;
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    _tabRow = new QWidget(this);
    _tabRow->setObjectName(QStringLiteral("emojiTabs"));
    _tabRow->setFixedHeight(kTabHeight);
    _tabLayout = new QHBoxLayout(_tabRow);
    _tabLayout->setContentsMargins(0, 0, 0, 0);
    _tabLayout->setSpacing(0);
    col->addWidget(_tabRow);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("emojiGridScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    col->addWidget(_scroll, 1);
    // The viewport can change width without the panel resizing, for instance when the vertical
    // scroll bar appears; eventFilter catches that.
    _scroll->viewport()->installEventFilter(this);
    buildTabs();
    rebuild();
}

QStringList EmojiPanel::tabKeys() const {
    QStringList keys;
    if (_onSticker) keys.append(kStickerTab);
    for (const auto &c : emojiCategories())
        keys.append(c.head);
    return keys;
}

void EmojiPanel::selectTab(const QString &key) {
    // Rejecting unknown keys keeps _tab among tabKeys(), which buildGrid relies on when it looks
    // up the category without testing for a miss.
    if (!tabKeys().contains(key) || key == _tab) return;
    _tab = key;
    rebuild();
}

// Runs once, from the constructor: it appends to the row and removes nothing, so a second call
// would double the buttons.
void EmojiPanel::buildTabs() {
    for (const QString &key : tabKeys()) {
        auto *b = new TabButton(_tabRow);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        b->setObjectName(QStringLiteral("emojiTab"));
        b->setProperty("tabKey", key);
        // Ignored width together with the equal stretch of 1 below gives each button the same
        // share of the row, whatever its label.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        b->setFixedHeight(kTabHeight);
        if (key == kStickerTab) {
            // Decoded at 78, three times the 26 shown, which leaves detail for high-density
            // screens.
            const QImage img = decodeAtWidth(stickers().front().asset(), 78);
            b->setIcon(QIcon(QPixmap::fromImage(img)));
            b->setIconSize(QSize(26, 26));
            b->setAccessibleName(tl(stickers().front().label));
        } else {
            QFont f = b->font();
            f.setPixelSize(20);
            b->setFont(f);
            b->setText(key);
        }
        connect(b, &QToolButton::clicked, this, [this, key] { selectTab(key); });
        _tabLayout->addWidget(b, 1);
    }
    if (_onBackspace) {
        auto *b = new TabButton(_tabRow);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        b->setObjectName(QStringLiteral("emojiBackspace"));
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        b->setFixedHeight(kTabHeight);
        b->setIcon(icon(IconKind::backspace, colors::textSecondary));
        b->setIconSize(QSize(22, 22));
        connect(b, &QToolButton::clicked, this, [this] {
            if (_onBackspace) _onBackspace();
        });
        _tabLayout->addWidget(b, 1);
    }
}

void EmojiPanel::rebuild() {
    // TabButton has no Q_OBJECT of its own, so the search goes by QToolButton and object name. The
    // cast holds because buildTabs gives that name only to TabButtons; the backspace key has
    // another name and so never gets the underline.
    for (auto *b : _tabRow->findChildren<QToolButton *>(QStringLiteral("emojiTab"))) {
        auto *tab = static_cast<TabButton *>(b);
        tab->selected = b->property("tabKey").toString() == _tab;
        tab->update();
    }
    buildGrid();
}

void EmojiPanel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    buildGrid();
}

bool EmojiPanel::eventFilter(QObject *watched, QEvent *event) {
    // Sticker cells are sized from the grid's visible width, known only once it is laid out.
    if (watched == _scroll->viewport() && event->type() == QEvent::Resize) buildGrid();
    return QWidget::eventFilter(watched, event);
}

void EmojiPanel::buildGrid() {
    const int width = _scroll->viewport()->width();
    const bool stickerTab = _tab == kStickerTab;
    // Emoji cells follow the layout; only sticker cells depend on the width.
    if (_gridTab == _tab && (!stickerTab || _gridWidth == width)) return;
    // Recorded before the widgets are swapped, so a nested call for the same tab and width returns
    // at once.
    _gridTab = _tab;
    _gridWidth = width;
    auto *grid = new QWidget();
    grid->setObjectName(QStringLiteral("emojiGrid"));
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(stickerTab ? 8 : 0);
    if (stickerTab) {
        // As many columns as fit cells of at most 96; the cells share the width equally.
        const int inner = qMax(1, width - 16);
        // Division rounded up: the fewest columns whose cells stay within 96, with gaps of 8. At
        // width 380, inner is 364, columns is 475 / 104 = 4 and cell is (364 - 24) / 4 = 85; three
        // columns would need cells of 116.
        const int columns = qMax(1, (inner + 8 + kMaxStickerCell + 7) / (kMaxStickerCell + 8));
        const int cell = qMin(kMaxStickerCell, (inner - (columns - 1) * 8) / columns);
        int i = 0;
        for (const Sticker &s : stickers()) {
            auto *b = flatButton(grid);
            b->setObjectName(QStringLiteral("stickerCell"));
            b->setProperty("stickerId", s.id);
            b->setAccessibleName(tl(s.label));
            b->setToolTip(tl(s.label));
            b->setFixedSize(cell, cell);
            b->setIcon(QIcon(QPixmap::fromImage(decodeAtWidth(s.asset(), 200))));
            b->setIconSize(QSize(cell - 4, cell - 4));
            connect(b, &QToolButton::clicked, this, [this, s] {
                if (_onSticker) _onSticker(s);
            });
            layout->addWidget(b, i / columns, i % columns, Qt::AlignCenter);
            ++i;
        }
    } else {
        const auto &cats = emojiCategories();
        auto it =
            std::find_if(cats.begin(), cats.end(), [&](const auto &c) { return c.head == _tab; });
        int i = 0;
        for (const QString &e : it->emoji) {
            auto *b = flatButton(grid);
            b->setObjectName(QStringLiteral("emojiCell"));
            QFont f = b->font();
            f.setPixelSize(26);
            b->setFont(f);
            b->setText(e);
            b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            b->setFixedHeight(40);
            connect(b, &QToolButton::clicked, this, [this, e] { _onEmoji(e); });
            layout->addWidget(b, i / kColumns, i % kColumns);
            ++i;
        }
        // Equal stretch, with the cells' ignored width, makes eight equal columns even when a
        // category has fewer than eight emoji.
        for (int c = 0; c < kColumns; ++c)
            layout->setColumnStretch(c, 1);
    }
    // The empty row after the last one takes the spare height, which keeps the cells packed at the
    // top.
    layout->setRowStretch(layout->rowCount(), 1);
    // takeWidget hands ownership back, so the old grid and its cells are deleted here; on the
    // first build it returns null and the delete does nothing.
    delete _scroll->takeWidget();
    _scroll->setWidget(grid);
    _scroll->verticalScrollBar()->setValue(0);
}

} // namespace sarn
