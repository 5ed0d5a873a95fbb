#pragma once

#include <QColor>
#include <QWidget>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace sarn {

class TextLines;

// One piece of a text: a link or plain text.
struct LinkRun {
    bool link = false;
    QString text;
    bool operator==(const LinkRun &) const = default;
};

// Cuts `text` into plain and link runs, in order. A link starts with "http://", "https://" or
// "www." (any case) and loses the sentence punctuation and closing brackets at its end.
std::vector<LinkRun> splitLinks(const QString &text);

// The address a link run opens: "www." links get "https://" in front. None for anything that is
// not an http, https or mailto address with somewhere to go.
std::optional<QUrl> linkTarget(const QString &link);

// Opens a link in the system's browser; shows "无法打开链接" on the snack bar of `context` when it
// cannot be opened. Returns whether the desktop took it.
bool openLink(QWidget *context, const QString &link);

// A text whose links are drawn in `linkColor`, underlined, and open on a click. It lays its text
// out once per width and draws it itself: every line is `px × lineHeight` high. The text is
// selectable with the mouse and copied with the copy key while it has focus; it has no context
// menu of its own (the row's opens), and `selectionChanged` reports the selected plain text after
// each change.
class LinkText : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kLinkColor{0xFF1A6FDBu};

    // `px` is the font size and `lineHeight` the line height as a multiple of it.
    LinkText(const QString &text, qreal px, qreal lineHeight, const QColor &color,
             const QColor &linkColor = kLinkColor, QWidget *parent = nullptr);
    ~LinkText() override;

    // A text shown as it is, with no links: nothing in it opens on a click.
    static LinkText *plain(const QString &text, qreal px, qreal lineHeight, const QColor &color,
                           QWidget *parent = nullptr);
    // Shows `text` in place of the present one, as it is, with no links; the selection ends.
    void setPlainText(const QString &text);

    const QString &plainText() const { return _text; }
    const std::vector<LinkRun> &runs() const { return _runs; }
    // Opens run `index` as a click on it does.
    void activate(int index);

    // The width of the longest line, unwrapped, in the metrics the text is drawn with.
    int naturalWidth() const;
    QString selectedText() const;
    bool hasSelectedText() const { return _anchor != _cursor; }
    // The selected range [start, end) in the plain text.
    int selectionStart() const { return std::min(_anchor, _cursor); }
    int selectionEnd() const { return std::max(_anchor, _cursor); }
    // Selects `length` characters from `start` (0 clears) and reports the change.
    void setSelection(int start, int length);
    // How many times the text was laid out into lines: once per width asked for.
    int layoutCount() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void selectionChanged(const QString &selected);

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // The link run drawn under `point`, or -1.
    int linkAt(QPointF point) const;
    void select(int anchor, int cursor);
    void reportSelection();

    QString _text;
    std::vector<LinkRun> _runs;
    // Where each run starts in the text.
    std::vector<int> _runStarts;
    QColor _color;
    // Laid out lazily and cached per width; the const size queries fill it.
    std::unique_ptr<TextLines> _lines;
    int _anchor = 0;
    int _cursor = 0;
    QString _lastSelection;
    // The mouse press being followed: where it went down, the link under it, and whether it has
    // become a drag.
    bool _pressed = false;
    QPoint _pressAt;
    int _pressedLink = -1;
    bool _dragging = false;
};

} // namespace sarn
