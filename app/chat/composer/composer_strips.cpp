/*
 * Formats the line that quotes a message and provides the two strips shown with the composer. Each
 * strip receives a callback at construction and runs it when its button is clicked; it does not
 * hide itself or change any chat state. The reply strip keeps its full line and cuts it again
 * whenever its width changes. The recording strip counts nothing itself and shows the seconds it
 * is given.
 */
#include "app/chat/composer/composer_strips.h"

#include "app/l10n/l10n.h"
#include "app/stores/remarks.h"
#include "app/text/message_preview.h"
#include "app/ui/theme.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace sarn {

namespace {

constexpr int kDot = 8;
constexpr int kReplyPx = 13;

// A missing value and an empty string both come out as an empty QString.
QString qs(const std::optional<std::string> &s) {
    return s ? QString::fromStdString(*s) : QString();
}

// Paints a circle of kDot by kDot from its top left corner, whatever the widget's size, so its
// user has to fix the size to match.
class Dot : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(0, 0, kDot, kDot));
    }
};

} // namespace

QString replyLine(const chatcore::Message &m, bool mine, const QString &ownNickname,
                  const std::optional<QString> &myID) {
    QString name;
    if (mine) {
        name = ownNickname;
    } else {
        // Presence decides here, not content: a nickname that is set but empty is still taken
        // instead of the sender's id.
        const QString fallback = m.senderNickname ? qs(m.senderNickname) : qs(m.sendID);
        name = Remarks::I().name(qs(m.sendID), fallback);
    }
    return tl(QStringLiteral("回复")) + QStringLiteral(" ") + name + QStringLiteral(": ") +
           previewOf(m, false, myID);
}

ReplyStrip::ReplyStrip(std::function<void()> onClose, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ChatReplyStrip"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 8, 0);
    _label = new kit::PlainLabel(this);
    _label->setObjectName(QStringLiteral("ChatReplyLine"));
    _label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                              .arg(colors::textSecondary.name())
                              .arg(kReplyPx));
    _label->setMinimumWidth(20);
    // Ignored keeps the text's own width out of the layout. Otherwise a long line would ask for a
    // wider strip, and each cut would change the width that the next cut is measured against.
    _label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(_label, 1);
    _close = new QToolButton(this);
    _close->setObjectName(QStringLiteral("ChatReplyClose"));
    _close->setText(QStringLiteral("✕"));
    _close->setAutoRaise(true);
    _close->setToolTip(tl(QStringLiteral("关闭")));
    _close->setAccessibleName(tl(QStringLiteral("关闭")));
    connect(_close, &QToolButton::clicked, this, [onClose] {
        if (onClose) onClose();
    });
    row->addWidget(_close);
}

void ReplyStrip::setLine(const QString &line) {
    _line = line;
    // The tooltip gets the uncut line, so the part lost to the ellipsis can still be read.
    kit::setPlainToolTip(_label, line);
    elide();
}

// Always cuts from _line, not from the label's text, so a strip that grows wider gets its words
// back. Line breaks become spaces to keep the result on one line. The floor of 20 matches the
// label's minimum width.
void ReplyStrip::elide() {
    QString one = _line;
    one.replace(QLatin1Char('\n'), QLatin1Char(' '));
    _label->setText(
        _label->fontMetrics().elidedText(one, Qt::ElideRight, std::max(20, _label->width())));
}

void ReplyStrip::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Qt runs the layout before this handler, so the label already has its new width.
    elide();
}

RecordingStrip::RecordingStrip(std::function<void()> onCancel, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ChatRecordingStrip"));
    setAttribute(Qt::WA_StyledBackground, false);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 10, 6);
    row->setSpacing(8);
    auto *dot = new Dot(this);
    dot->setFixedSize(kDot, kDot);
    row->addWidget(dot);
    _label = new kit::PlainLabel(this);
    _label->setObjectName(QStringLiteral("ChatRecordingText"));
    _label->setStyleSheet(QStringLiteral("color: white;"));
    row->addWidget(_label, 1);
    auto *cancel = new QPushButton(tl(QStringLiteral("取消")), this);
    cancel->setObjectName(QStringLiteral("ChatRecordingCancel"));
    cancel->setFlat(true);
    cancel->setStyleSheet(QStringLiteral("color: white; font-weight: 600; border: none;"));
    connect(cancel, &QPushButton::clicked, this, [onCancel] {
        if (onCancel) onCancel();
    });
    row->addWidget(cancel);
    // Gives the label its text from the start, before the first tick arrives.
    setSeconds(0);
}

void RecordingStrip::setSeconds(int seconds) {
    // The number replaces {0}: with 7 seconds the untranslated text reads "录音中 7″，再点一下发送".
    _label->setText(tl(QStringLiteral("录音中 {0}″，再点一下发送"), {std::int64_t(seconds)}));
}

QString RecordingStrip::text() const { return _label->text(); }

// The temporary painter ends with this statement. Child widgets are painted after their parent, so
// the dot, text and button appear on top of the fill.
void RecordingStrip::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), colors::brand); }

} // namespace sarn
