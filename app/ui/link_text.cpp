/*
 * Finds links in a text, opens them, and shows the text in a widget with mouse selection.
 * splitLinks cuts the text into runs, and LinkText records where each run starts so that a
 * character under the mouse can be traced back to its link. Layout, hit testing and drawing are
 * left to TextLines, which must be laid out for the current width before a point is looked up.
 * Mouse, key and focus events all change the selection through select, which repaints and reports
 * it.
 */
#include "app/ui/link_text.h"

#include "app/l10n/l10n.h"
#include "kit/ui/snack_bar.h"
#include "platform/launcher.h"

#include "app/ui/text_lines.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QtMath>

#include <algorithm>

namespace sarn {

namespace {

const QRegularExpression &urlRe() {
    // The address part takes ASCII characters only, so a match ends at a space or at Chinese text
    // that follows without one.
    static const QRegularExpression re(
        QStringLiteral(R"((?:https?://|www\.)[A-Za-z0-9\-._~:/?#\[\]@!$&'()*+,;=%]+)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Characters that end a sentence or close a bracket rather than belong to the address.
bool trailing(QChar c) {
    static const QString set = QStringLiteral(".,;:!?)'\"]");
    return set.contains(c);
}

} // namespace

std::vector<LinkRun> splitLinks(const QString &text) {
    std::vector<LinkRun> runs;
    qsizetype cursor = 0;
    auto it = urlRe().globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        const qsizetype start = match.capturedStart();
        qsizetype end = match.capturedEnd();
        while (end > start && trailing(text.at(end - 1)))
            --end;
        if (end == start) continue;
        if (start > cursor) runs.push_back({false, text.mid(cursor, start - cursor)});
        runs.push_back({true, text.mid(start, end - start)});
        // Continuing from the trimmed end puts the cut punctuation into the next plain run. The
        // runs joined together thus give back the whole text, which the run starts in LinkText
        // rely on.
        cursor = end;
    }
    if (cursor < text.size()) runs.push_back({false, text.mid(cursor)});
    return runs;
}

std::optional<QUrl> linkTarget(const QString &link) {
    QString address = link;
    if (address.toLower().startsWith(QLatin1String("www.")))
        address.prepend(QStringLiteral("https://"));
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) {
        if (url.path().isEmpty()) return std::nullopt;
        return url;
    }
    // Any other scheme is refused here, so only web and mail addresses reach the launcher.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    if (url.host().isEmpty()) return std::nullopt;
    return url;
}

bool openLink(QWidget *context, const QString &link) {
    // Turns null if the widget is destroyed while the launcher runs; the message is then skipped.
    QPointer<QWidget> guard(context);
    bool opened = false;
    if (const auto url = linkTarget(link)) {
        try {
            // An exception counts as not opened, so it is logged and the user still gets the
            // message.
            opened = platform::Launcher::I().openUrl(*url);
        } catch (const std::exception &e) {
            qDebug().noquote() << "link open failed:" << e.what();
        }
    }
    if (!opened && guard) {
        if (auto *host = kit::SnackBarHost::of(guard))
            host->show(tl(QStringLiteral("无法打开链接")));
    }
    return opened;
}

LinkText::LinkText(const QString &text, qreal px, qreal lineHeight, const QColor &color,
                   const QColor &linkColor, QWidget *parent)
    : QWidget(parent), _text(text), _runs(splitLinks(text)), _color(color) {
    setObjectName(QStringLiteral("linkText"));
    QFont f = font();
    f.setPixelSize(qRound(px));
    // Must exist before setFont, which can send a font change at once, and changeEvent uses
    // _lines.
    _lines = std::make_unique<TextLines>(text, f, px * lineHeight);
    setFont(f);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    setAccessibleName(text);

    QList<QTextLayout::FormatRange> links;
    int at = 0;
    for (const auto &run : _runs) {
        _runStarts.push_back(at);
        if (run.link) {
            QTextCharFormat format;
            format.setForeground(linkColor);
            format.setFontUnderline(true);
            links.push_back({at, static_cast<int>(run.text.size()), format});
        }
        at += static_cast<int>(run.text.size());
    }
    if (!links.isEmpty()) {
        _lines->setFormats(links);
        // Only a text with links needs to follow the pointer, for the hand over a link.
        setMouseTracking(true);
    }
}

LinkText::~LinkText() = default;

LinkText *LinkText::plain(const QString &text, qreal px, qreal lineHeight, const QColor &color,
                          QWidget *parent) {
    // Built empty so that splitLinks finds nothing; setPlainText then stores the real text as one
    // plain run, even if it holds an address.
    auto *t = new LinkText(QString(), px, lineHeight, color, color, parent);
    t->setPlainText(text);
    return t;
}

void LinkText::setPlainText(const QString &text) {
    // The same text is still set again if it was split into links, because those have to go.
    if (text == _text && _runs.size() <= 1 && (_runs.empty() || !_runs.front().link)) return;
    _text = text;
    _runs = {LinkRun{false, text}};
    _runStarts = {0};
    // The line height is read from the old layout before the new one replaces it.
    _lines = std::make_unique<TextLines>(text, font(), _lines->lineBox());
    setMouseTracking(false);
    _anchor = _cursor = 0;
    _pressedLink = -1;
    // Comes after the new layout and the cleared range, since it reads the selected text from
    // both. It signals only if a selection had been reported before.
    reportSelection();
    setAccessibleName(text);
    updateGeometry();
    update();
}

void LinkText::activate(int index) {
    // An index out of range or of a plain run does nothing.
    if (index < 0 || index >= static_cast<int>(_runs.size()) || !_runs[index].link) return;
    openLink(this, _runs[static_cast<std::size_t>(index)].text);
}

int LinkText::naturalWidth() const { return _lines->naturalWidth(); }

int LinkText::layoutCount() const { return _lines->layoutCount(); }

int LinkText::heightForWidth(int width) const { return _lines->heightForWidth(width); }

QSize LinkText::sizeHint() const {
    const int w = _lines->naturalWidth();
    return {w, _lines->heightForWidth(w)};
}

QSize LinkText::minimumSizeHint() const {
    // Any width wraps (inside words too); two ems keep a squeezed text legible.
    const int w = std::min(_lines->naturalWidth(), qCeil(2 * font().pixelSize()));
    return {w, qCeil(_lines->lineBox())};
}

QString LinkText::selectedText() const {
    // A backward drag leaves the cursor before the anchor, so the two are put in order first.
    return _lines->slice(std::min(_anchor, _cursor), std::max(_anchor, _cursor));
}

void LinkText::setSelection(int start, int length) {
    // The end is taken from the start as given, before it is clamped: start -2 with length 5
    // selects [0, 3).
    const int end = std::clamp(start + length, 0, _lines->length());
    start = std::clamp(start, 0, _lines->length());
    select(start, end);
}

void LinkText::select(int anchor, int cursor) {
    if (anchor == _anchor && cursor == _cursor) return;
    _anchor = anchor;
    _cursor = cursor;
    update();
    reportSelection();
}

void LinkText::reportSelection() {
    const QString now = selectedText();
    // Compares the text, not the range: a caret that moves without selecting, or a new range with
    // equal text, sends no signal.
    if (now == _lastSelection) return;
    _lastSelection = now;
    Q_EMIT selectionChanged(now);
}

int LinkText::linkAt(QPointF point) const {
    _lines->ensure(width());
    const int at = _lines->charAt(point);
    if (at < 0) return -1;
    // Finds the first run that starts after the character; the one before it holds the character.
    // With starts 0, 4 and 13, character 6 gives index 2 and so run 1. The first start is 0, so
    // the subtraction cannot go below zero.
    const auto later = std::upper_bound(_runStarts.begin(), _runStarts.end(), at);
    const auto index = static_cast<std::size_t>(later - _runStarts.begin()) - 1;
    return _runs[index].link ? static_cast<int>(index) : -1;
}

bool LinkText::event(QEvent *event) {
    // The copy key belongs to the selected text before any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy) && hasSelectedText()) {
            // Accepting the override makes Qt deliver the key as a normal key press, which
            // keyPressEvent turns into a copy. With nothing selected the window's own shortcut
            // stays in force.
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void LinkText::changeEvent(QEvent *event) {
    if (event->type() == QEvent::FontChange) {
        _lines->setFont(font());
        // A new font changes the natural width and the height for a width, so the parent layout
        // has to ask again.
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void LinkText::paintEvent(QPaintEvent *event) {
    _lines->ensure(width());
    QPainter painter(this);
    painter.setPen(_color);
    QList<QTextLayout::FormatRange> selections;
    if (hasSelectedText()) {
        QTextCharFormat format;
        format.setBackground(palette().brush(QPalette::Highlight));
        format.setForeground(palette().brush(QPalette::HighlightedText));
        const int start = std::min(_anchor, _cursor);
        // A format range takes a start and a length: anchor 9 and cursor 4 become start 4, length
        // 5.
        selections.push_back({start, std::max(_anchor, _cursor) - start, format});
    }
    _lines->draw(&painter, selections, event->rect());
}

void LinkText::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    _pressed = true;
    _dragging = false;
    _pressAt = event->position().toPoint();
    // linkAt also lays the text out for the current width, so it has to precede cursorAt.
    _pressedLink = linkAt(event->position());
    const int at = _lines->cursorAt(event->position());
    // A click elsewhere in the text ends the selection; a drag from here starts a new one.
    select(at, at);
}

void LinkText::mouseMoveEvent(QMouseEvent *event) {
    if (!_pressed) {
        const Qt::CursorShape shape =
            linkAt(event->position()) >= 0 ? Qt::PointingHandCursor : Qt::IBeamCursor;
        if (cursor().shape() != shape) setCursor(shape);
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    // A small shake of the hand stays a click: with a start distance of 10, a move of 3 across and
    // 4 down counts 7. Once a drag has begun the distance no longer matters, so the selection can
    // shrink back to the press point.
    if (!_dragging && (event->position().toPoint() - _pressAt).manhattanLength() <
                          QApplication::startDragDistance())
        return;
    _dragging = true;
    _lines->ensure(width());
    select(_anchor, _lines->cursorAt(event->position()));
}

void LinkText::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    _pressed = false;
    // The press is settled before the link opens, and activate is the last step, so nothing here
    // touches the widget afterwards.
    const int pressed = _pressedLink;
    _pressedLink = -1;
    if (_dragging || pressed < 0) return;
    // The link opens only if the button comes up over the run it went down on.
    if (linkAt(event->position()) == pressed) activate(pressed);
}

void LinkText::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    _lines->ensure(width());
    int at = _lines->charAt(event->position());
    // A point on no character falls back to the nearest cursor position.
    if (at < 0) at = _lines->cursorAt(event->position());
    const auto [start, end] = _lines->wordAt(at);
    // The press that follows a double click's release must not open a link.
    _pressed = true;
    _dragging = true;
    _pressedLink = -1;
    // The word's start becomes the anchor, so moving on with the button held extends the selection
    // from there.
    select(start, end);
}

void LinkText::keyPressEvent(QKeyEvent *event) {
    if (event->matches(QKeySequence::Copy) && hasSelectedText()) {
        QGuiApplication::clipboard()->setText(selectedText());
        event->accept();
        return;
    }
    // Other keys (the list's arrows, the menu key) belong to the row.
    event->ignore();
}

void LinkText::focusOutEvent(QFocusEvent *event) {
    // Only the user's click elsewhere ends the selection. A menu, another window, or the row
    // being hidden while the list redraws (the focus then moves on as by the tab key) leave it
    // for the row's copy action.
    if (event->reason() == Qt::MouseFocusReason) select(_cursor, _cursor);
    QWidget::focusOutEvent(event);
}

} // namespace sarn
