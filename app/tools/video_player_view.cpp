/*
 * Shows one video in one of three states: preparing, ready or failed. The constructor starts
 * `prepare`, which sets one of two flags when the player has finished, and `rebuild` turns the
 * flags into visible widgets. The player's `changed` signal also leads to `rebuild`, which renews
 * the icon and asks for a repaint with the current frame. A click only tells the player to play or
 * pause and leaves the icon to that signal.
 */
#include "app/tools/video_player_view.h"

#include "app/l10n/l10n.h"
#include "app/tools/tool_parts.h"
#include "app/ui/spinner.h"
#include "app/ui/icons.h"
#include "kit/ui/guard.h"
#include "kit/ui/plain_label.h"

#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace sarn {

namespace {

constexpr int kSpinner = 32;
constexpr int kToggle = 56;
const QColor kLightGrey{0xFFB8BEBCu};

} // namespace

VideoPlayerView::VideoPlayerView(std::unique_ptr<platform::VideoPlayer> controller, QWidget *parent)
    : QWidget(parent), _controller(std::move(controller)) {
    setObjectName(QStringLiteral("VideoPlayerView"));
    _spinner = new Spinner(kSpinner, Qt::white, this);
    _spinner->setObjectName(QStringLiteral("VideoPreparing"));
    _failure = new kit::PlainLabel(tl(QStringLiteral("视频无法播放")), this);
    _failure->setObjectName(QStringLiteral("VideoFailed"));
    _failure->setAlignment(Qt::AlignCenter);
    _failure->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(kLightGrey.name()));
    _toggle = new QToolButton(this);
    _toggle->setObjectName(QStringLiteral("VideoToggle"));
    _toggle->setFixedSize(kToggle, kToggle);
    _toggle->setIconSize(QSize(kToggle / 2, kToggle / 2));
    _toggle->setCursor(Qt::PointingHandCursor);
    _toggle->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,120); border: "
                                          "none; border-radius: %1px; }")
                               .arg(kToggle / 2));
    connect(_toggle, &QToolButton::clicked, this, [this] {
        if (!_ready || !_controller) return;
        if (_controller->playing())
            _controller->pause();
        else
            _controller->play();
    });
    connect(_controller.get(), &platform::VideoPlayer::changed, this, [this] { rebuild(); });
    // Both flags are still false, so this shows the spinner alone before the preparation starts.
    rebuild();
    kit::launch(prepare(QPointer<VideoPlayerView>(this), _controller.get()), "video prepare");
}

VideoPlayerView::~VideoPlayerView() {
    // The player goes with the view; a preparation still running ends without touching it.
    if (_controller) _controller->disconnect(this);
    // Destroyed only after the disconnect, so a `changed` signal sent during its teardown can't
    // run `rebuild` on a view that is going away.
    _controller.reset();
}

// Static and given a QPointer, because the view may be deleted during the wait; a member coroutine
// would then go on with a dangling `this`.
kit::Task<> VideoPlayerView::prepare(QPointer<VideoPlayerView> self,
                                     platform::VideoPlayer *player) {
    bool ok = true;
    try {
        auto preparing = player->prepare();
        co_await std::move(preparing);
    } catch (const std::exception &) {
        // Only a local is set here, since `self` may be null by now and is first checked below.
        ok = false;
    }
    KIT_GUARD(self);
    if (ok)
        self->_ready = true;
    else
        self->_failed = true;
    self->rebuild();
}

void VideoPlayerView::rebuild() {
    // `prepare` sets just one flag, so one of the three widgets shows at a time.
    _spinner->setVisible(!_failed && !_ready);
    _failure->setVisible(_failed);
    _toggle->setVisible(_ready);
    if (_ready) {
        const bool playing = _controller->playing();
        // The icon offers the next action: a playing video gets the pause sign.
        _toggle->setIcon(QIcon(iconPixmap(playing ? IconKind::pause : IconKind::play, kToggle / 2,
                                          Qt::white, devicePixelRatioF())));
    }
    update();
}

void VideoPlayerView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
    _failure->setGeometry(rect());
    _toggle->move((width() - kToggle) / 2, (height() - kToggle) / 2);
}

void VideoPlayerView::paintEvent(QPaintEvent *) {
    if (!_ready || !_controller) return;
    const QImage frame = _controller->frame();
    if (frame.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Fits the whole frame and centres it: a 1920 by 1080 frame in a 400 by 400 view becomes 400
    // by 225 and starts at y = (400 - 225) / 2 = 87.
    const QSize fitted = frame.size().scaled(size(), Qt::KeepAspectRatio);
    p.drawImage(
        QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
        frame);
}

} // namespace sarn
