#include "app/ui/link_text.h"

#include "app/l10n/l10n.h"
#include "kit/ui/snack_bar.h"
#include "platform/launcher.h"

#include <QDebug>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>

namespace sarn {

namespace {

const QRegularExpression &urlRe() {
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

QString escaped(const QString &text) {
    QString out = text.toHtmlEscaped();
    out.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return out;
}

// The selection as plain text: paragraph and line separators become line breaks.
QString plainSelection(QString text) {
    text.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
    text.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
    return text;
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
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    if (url.host().isEmpty()) return std::nullopt;
    return url;
}

bool openLink(QWidget *context, const QString &link) {
    QPointer<QWidget> guard(context);
    bool opened = false;
    if (const auto url = linkTarget(link)) {
        try {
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
    : QLabel(parent), _text(text), _runs(splitLinks(text)) {
    setObjectName(QStringLiteral("linkText"));
    QFont f = font();
    f.setPixelSize(qRound(px));
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    setPalette(pal);
    setContextMenuPolicy(Qt::NoContextMenu);
    setWordWrap(true);
    const bool anyLink =
        std::any_of(_runs.begin(), _runs.end(), [](const LinkRun &r) { return r.link; });
    if (!anyLink) {
        setTextFormat(Qt::PlainText);
        setText(text);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        return;
    }
    // The href of a link is its run index, so a click opens exactly the run's text.
    QString html = QStringLiteral("<div style=\"line-height:%1%; white-space:pre-wrap;\">")
                       .arg(qRound(lineHeight * 100));
    for (std::size_t i = 0; i < _runs.size(); ++i) {
        const auto &run = _runs[i];
        if (!run.link) {
            html += escaped(run.text);
            continue;
        }
        html +=
            QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline;\">%3</a>")
                .arg(i)
                .arg(linkColor.name(), escaped(run.text));
    }
    html += QStringLiteral("</div>");
    setTextFormat(Qt::RichText);
    setText(html);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    connect(this, &QLabel::linkActivated, this, [this](const QString &href) {
        bool ok = false;
        const int index = href.toInt(&ok);
        if (ok) activate(index);
    });
}

void LinkText::activate(int index) {
    if (index < 0 || index >= static_cast<int>(_runs.size()) || !_runs[index].link) return;
    openLink(this, _runs[static_cast<std::size_t>(index)].text);
}

void LinkText::reportSelection() {
    const QString now = plainSelection(selectedText());
    if (now == _lastSelection) return;
    _lastSelection = now;
    Q_EMIT selectionChanged(now);
}

void LinkText::mouseReleaseEvent(QMouseEvent *event) {
    QLabel::mouseReleaseEvent(event);
    reportSelection();
}

void LinkText::keyReleaseEvent(QKeyEvent *event) {
    QLabel::keyReleaseEvent(event);
    reportSelection();
}

void LinkText::focusOutEvent(QFocusEvent *event) {
    QLabel::focusOutEvent(event);
    reportSelection();
}

} // namespace sarn
