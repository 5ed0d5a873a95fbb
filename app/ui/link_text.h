#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace sarn {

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

// A text whose links are drawn in `linkColor`, underlined, and open on a click. The text is
// selectable with the mouse; the label has no context menu of its own (the row's opens), and
// `selectionChanged` reports the selected plain text after each change.
class LinkText : public QLabel {
    Q_OBJECT
public:
    static inline const QColor kLinkColor{0xFF1A6FDBu};

    // `px` is the font size and `lineHeight` the line height as a multiple of it.
    LinkText(const QString &text, qreal px, qreal lineHeight, const QColor &color,
             const QColor &linkColor = kLinkColor, QWidget *parent = nullptr);

    const QString &plainText() const { return _text; }
    const std::vector<LinkRun> &runs() const { return _runs; }
    // Opens run `index` as a click on it does.
    void activate(int index);

Q_SIGNALS:
    void selectionChanged(const QString &selected);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void reportSelection();

    QString _text;
    std::vector<LinkRun> _runs;
    QString _lastSelection;
};

} // namespace sarn
