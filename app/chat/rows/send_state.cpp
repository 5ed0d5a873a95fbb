/*
 * Lays a sending layer or a failed mark over a bubble and carries out what the user picks for a
 * failed message. _withSendState chooses by status and content type and hands the bubble back
 * unwrapped when neither applies. A tap on a failed bubble starts _failedMenu, which waits for the
 * action sheet and then calls _retry or has the host remove the message. The screen can close
 * during that wait, so a QPointer on it is checked before the host is used again.
 */
#include "app/chat/rows/send_state.h"

#include "app/chat/rows/bubble_parts.h"
#include "app/chat/rows/row_host.h"
#include "app/chat/rows/row_rules.h"
#include "app/l10n/l10n.h"
#include "app/ui/icons.h"
#include "app/ui/spinner.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/plain_label.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <utility>

namespace sarn {

namespace {

constexpr int kMark = 18;
constexpr int kSpinner = 24;
// Black at 26 %.
const QColor kSendingLayer(0, 0, 0, 66);

bool isMedia(std::int64_t type) {
    return type == ctype::picture || type == ctype::video || type == ctype::file;
}

bool isText(std::int64_t type) { return type == ctype::text || type == ctype::quote; }

// Covers the whole bubble and takes its left clicks: a failed bubble opens its menu wherever it
// is tapped. Other buttons pass on to the row (its context menu).
class FailedCatcher : public QWidget {
public:
    FailedCatcher(std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("failedTap"));
        setCursor(Qt::PointingHandCursor);
        setContextMenuPolicy(Qt::NoContextMenu);
    }
    void tap() {
        // The callback may lead to this widget being deleted, so a copy keeps the closure alive
        // until it returns.
        auto run = _onTap;
        if (run) run();
    }

protected:
    // Accepting the left press brings the matching release here as well; an ignored press goes on
    // to the parent.
    void mousePressEvent(QMouseEvent *e) override { e->setAccepted(e->button() == Qt::LeftButton); }
    void mouseReleaseEvent(QMouseEvent *e) override {
        if (e->button() != Qt::LeftButton) {
            e->ignore();
            return;
        }
        e->accept();
        // Releasing outside the bubble cancels the tap, as with a button.
        if (rect().contains(e->position().toPoint())) tap();
    }

private:
    std::function<void()> _onTap;
};

// Dims the bubble and spins while the message is being sent. It lets the mouse through, so the
// bubble below stays usable.
class Layer : public QWidget {
public:
    explicit Layer(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("sendingLayer"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *layout = new QVBoxLayout(this);
        layout->setAlignment(Qt::AlignCenter);
        layout->addWidget(new Spinner(kSpinner, Qt::white, this));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kSendingLayer);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

} // namespace

// Takes the bubble over as a child. `onFailedTap` is used only for the failed overlay. The layer
// and the mark stay out of the layout, which is why place() has to position them.
SendStateWrap::SendStateWrap(QWidget *bubble, Overlay overlay, std::function<void()> onFailedTap,
                             QWidget *parent)
    : QWidget(parent), _bubble(bubble), _overlay(overlay) {
    setObjectName(QStringLiteral("sendState"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bubble->setParent(this);
    layout->addWidget(bubble);
    if (overlay == Overlay::sending) {
        _layer = new Layer(this);
    } else {
        _layer = new FailedCatcher(std::move(onFailedTap), this);
        auto *mark = new kit::PlainLabel(this);
        mark->setObjectName(QStringLiteral("failedMark"));
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
        mark->setPixmap(iconPixmap(IconKind::error, kMark, rowcolor::error, dpr));
        mark->setFixedSize(kMark, kMark);
        _mark = mark;
    }
    place();
}

// Does nothing on a sending overlay, whose layer is not a FailedCatcher.
void SendStateWrap::tapFailed() {
    if (auto *catcher = dynamic_cast<FailedCatcher *>(_layer)) catcher->tap();
}

void SendStateWrap::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

void SendStateWrap::place() {
    const QRect box = _bubble->geometry();
    _layer->setGeometry(box);
    // The order matters: the layer goes above the bubble, then the mark above the layer. The mark
    // ignores the mouse, so a click on it still reaches the catcher.
    _layer->raise();
    if (_mark) {
        // Half outside the bubble's top right corner would be clipped by the row: keep it in.
        _mark->move(box.right() - kMark - 2, box.top() + 2);
        _mark->raise();
    }
}

QWidget *_withSendState(ChatRowHost &host, const chatcore::Message &message, QWidget *bubble) {
    const std::int64_t type = message.contentType.value_or(0);
    const std::int64_t status = message.status.value_or(0);
    const bool media = isMedia(type);
    // Text and quote bubbles get no layer while sending; they are wrapped only once they have
    // failed.
    if (status == sendstatus::sending && media)
        return new SendStateWrap(bubble, SendStateWrap::Overlay::sending, {});
    if (status == sendstatus::failed && (media || isText(type))) {
        ChatRowHost *h = &host;
        QPointer<QWidget> screen(host.screen());
        // The closure holds its own copy of the message but only a plain pointer to the host,
        // which is used only while the screen is still there.
        return new SendStateWrap(bubble, SendStateWrap::Overlay::failed, [h, screen, message] {
            if (screen) kit::launch(_failedMenu(*h, message), "failed menu");
        });
    }
    return bubble;
}

// The message is taken by value because the coroutine still needs it after the wait, when the
// caller's may be gone.
kit::Task<> _failedMenu(ChatRowHost &host, chatcore::Message message) {
    QPointer<QWidget> screen(host.screen());
    if (!screen) co_return;
    std::vector<kit::MenuEntry> entries;
    // Without an action to run, the menu offers only deletion.
    if (_retryFor(host, message))
        entries.push_back({tl(QStringLiteral("重新发送")), "retry", false,
                           icon(IconKind::refresh, QColor(0xFF182521u))});
    entries.push_back(
        {tl(QStringLiteral("删除")), "delete", true, icon(IconKind::bin, rowcolor::error)});
    auto sheet = kit::showActionSheet(screen, std::move(entries));
    kit::Value chosen = co_await std::move(sheet);
    // `host` may have gone with the screen, so this check comes before any use of it. A result
    // that is neither "retry" nor "delete" changes nothing.
    if (!screen) co_return;
    if (chosen == "retry")
        _retry(host, message);
    else if (chosen == "delete")
        host.removeMessage(message);
}

void _retry(ChatRowHost &host, const chatcore::Message &message) {
    // The action is looked up before the status changes, because the resend fallback in _retryFor
    // applies only to a failed message. It may also be gone since the menu opened, and then
    // nothing happens.
    auto action = _retryFor(host, message);
    if (!action) return;
    host.setStatus(message, sendstatus::sending);
    host.redraw();
    // `message` still says failed, so the pipeline gets a copy that matches the status just set on
    // the host.
    chatcore::Message sending = message;
    sending.status = sendstatus::sending;
    host.sendWithPlaceholder(sending, std::move(*action));
}

} // namespace sarn
