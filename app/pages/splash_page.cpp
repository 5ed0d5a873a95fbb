/*
 * Shows the animated start screen while an earlier sign-in is restored, then replaces itself with
 * the next page. The constructor starts two independent activities: a clock-driven animation that
 * writes _value for paintEvent(), and the _go() coroutine, which gets an outcome and a page from
 * the routes. When the outcome is retry, _go() ends and two buttons appear, one running _go()
 * again and the other leading to sign-in. The animation is not restarted by a retry.
 */
#include "app/pages/splash_page.h"

#include "app/l10n/l10n.h"
#include "app/account/login_page.h"
#include "app/account/page_after_sign_in.h"
#include "kit/binding.h"
#include "kit/ui/guard.h"
#include "kit/ui/navigator.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sarn {

namespace {

constexpr std::int64_t kFrameMs = 16;

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The part [begin, end] of t, stretched to 0..1.
double interval(double t, double begin, double end) { return clamp01((t - begin) / (end - begin)); }

// Both halves meet at 0.5; an input of 0.25 gives 0.0625, so the motion starts slowly and ends
// slowly.
double easeInOut(double t) { return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2; }
double easeOut(double t) { return 1 - std::pow(1 - t, 3); }
double easeIn(double t) { return t * t * t; }

// Alpha is not carried over: the result is opaque, and callers add opacity afterwards.
QColor blend(const QColor &a, const QColor &b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

QColor withOpacity(QColor c, double opacity) {
    c.setAlphaF(static_cast<float>(clamp01(opacity)));
    return c;
}

// A quadratic Bézier curve from a to b with control point c; t = 0.5 gives a quarter of a, half of
// c and a quarter of b.
QPointF onCurve(const QPointF &a, const QPointF &c, const QPointF &b, double t) {
    const double u = 1 - t;
    return u * u * a + 2 * u * t * c + t * t * b;
}

kit::Task<RestoreOutcome> defaultRestore() {
    auto t = ImService::I().tryRestore();
    RestoreOutcome outcome = co_await std::move(t);
    co_return outcome;
}

} // namespace

void CometPainter::paint(QPainter &p, const QSizeF &size) const {
    // Nothing is drawn at exactly 0 or 1, so the comet is absent before its flight and after it.
    if (!(progress > 0 && progress < 1)) return;
    const double w = size.width();
    const double h = size.height();
    const QPointF a(-0.1 * w, 0.9 * h);
    const QPointF b(1.1 * w, 0.05 * h);
    const QPointF centre(w / 2, h / 2);
    // Chosen so that the curve passes through the centre at t = 0.5. Here a + b is (w, 0.95h),
    // which puts the control point at (0.5w, 0.525h).
    const QPointF control = 2 * centre - (a + b) / 2;
    const double s = headOf(progress);
    constexpr int kSegments = 36;
    constexpr double kTail = 0.32;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Draws the tail from the head backwards, 36 pieces over 0.32 of the curve. e falls from 1 to
    // 1/36, taking the width from 5.5 to about 1.1, the colour from white to the accent, and the
    // opacity down with its cube.
    for (int i = 0; i < kSegments; ++i) {
        const double front = s - static_cast<double>(i) / kSegments * kTail;
        const double back = s - static_cast<double>(i + 1) / kSegments * kTail;
        // Pieces wholly off the curve are skipped; one that crosses an end is cut there by the
        // clamping below.
        if (front < 0 || back > 1) continue;
        const double e = 1 - static_cast<double>(i) / kSegments;
        QPen pen(withOpacity(blend(Splash::kAccent, Qt::white, e), 0.9 * easeIn(e)));
        pen.setWidthF(1 + 4.5 * e);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(onCurve(a, control, b, clamp01(back)), onCurve(a, control, b, clamp01(front)));
    }
    if (s >= 0 && s <= 1) {
        const QPointF head = onCurve(a, control, b, s);
        // A soft glow stands in for the blur: rings of falling opacity around the head.
        p.setPen(Qt::NoPen);
        // Radii 17, 15, 13, 11 and 9 get falls of 0.2 to 1.0. The discs overlap, so the opacity
        // builds up towards the head.
        for (int r = 17; r >= 9; r -= 2) {
            const double fall = 1.0 - (r - 9) / 10.0;
            p.setBrush(withOpacity(Splash::kAccent, 0.45 * 0.35 * fall));
            p.drawEllipse(head, r, r);
        }
        p.setBrush(withOpacity(Splash::kAccent, 0.45));
        p.drawEllipse(head, 9, 9);
        p.setBrush(Qt::white);
        p.drawEllipse(head, 3.2, 3.2);
    }
    p.restore();
}

Splash::Splash(Routes routes, QWidget *parent) : QWidget(parent), _routes(std::move(routes)) {
    setObjectName("Splash");
    setAutoFillBackground(false);
    // Empty routes get the app's own functions, because _go() and signInAgain() call them without
    // checking.
    if (!_routes.restore) _routes.restore = defaultRestore;
    if (!_routes.afterSignIn) _routes.afterSignIn = pageAfterSignIn;
    if (!_routes.login) _routes.login = [] { return static_cast<QWidget *>(new LoginPage()); };

    // Not part of any layout of the splash; layoutChoice() positions it by hand.
    _choice = new QWidget(this);
    _choice->setObjectName("SplashChoice");
    auto *col = new QVBoxLayout(_choice);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    _message = new kit::PlainLabel(tl("暂时无法恢复登录，请检查网络后重试"), _choice);
    _message->setObjectName("SplashMessage");
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _message->setStyleSheet(QStringLiteral("color: rgba(255,255,255,178); font-size: 13px; "
                                           "font-weight: 300; background: transparent;"));
    col->addWidget(_message);
    auto *row = new QHBoxLayout();
    row->addStretch();
    _retry = new QPushButton(tl("重试"), _choice);
    _retry->setObjectName("SplashRetry");
    _retry->setFlat(true);
    _retry->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; border: none; "
                                         "background: transparent;")
                              .arg(kAccent.name()));
    _relogin = new QPushButton(tl("重新登录"), _choice);
    _relogin->setObjectName("SplashRelogin");
    _relogin->setFlat(true);
    _relogin->setStyleSheet(QStringLiteral("color: rgba(255,255,255,178); font-size: 13px; "
                                           "border: none; background: transparent;"));
    row->addWidget(_retry);
    row->addWidget(_relogin);
    row->addStretch();
    col->addLayout(row);
    connect(_retry, &QPushButton::clicked, this, [this] { retry(); });
    connect(_relogin, &QPushButton::clicked, this, [this] { signInAgain(); });
    _choice->hide();

    startAnimation();
    _go(QPointer<Splash>(this));
}

Splash::~Splash() = default;

void Splash::startAnimation() {
    _animStart = kit::Clock::I().monotonic();
    _c = kit::Clock::I().periodic(kFrameMs, [this] {
        // Progress comes from elapsed time, not from counting ticks, so late frames skip ahead
        // instead of stretching the animation. The timer ends once 1 is reached, after the last
        // repaint has been requested.
        _value =
            clamp01(static_cast<double>(kit::Clock::I().monotonic() - _animStart) / kAnimationMs);
        update();
        if (_value >= 1) _c.reset();
    });
}

// Works through a QPointer, since the splash can be deleted during any of the waits.
kit::Task<> Splash::_go(QPointer<Splash> self) {
    const std::int64_t start = kit::Clock::I().monotonic();
    // The copy lives in the coroutine, so the callable survives even if the splash and its routes
    // are destroyed while it runs.
    auto restoreFn = self->_routes.restore;
    auto restore = restoreFn();
    const RestoreOutcome outcome = co_await std::move(restore);
    KIT_GUARD(self);
    if (outcome == RestoreOutcome::retry) {
        self->_failed = true;
        self->rebuild();
        co_return;
    }
    QWidget *next = nullptr;
    if (outcome == RestoreOutcome::restored) {
        auto afterFn = self->_routes.afterSignIn;
        auto after = afterFn();
        next = co_await std::move(after);
    } else {
        next = self->_routes.login();
    }
    // Covers the restore and the preparation of the next page, so the minimum display time adds a
    // wait just when both were quick. Each retry counts from its own start.
    const std::int64_t spent = kit::Clock::I().monotonic() - start;
    if (spent < kMinShowMs) {
        auto wait = kit::Clock::I().delay(kMinShowMs - spent);
        co_await std::move(wait);
    }
    // The next page has not been handed to a navigator yet, so it must be deleted here or it would
    // leak.
    if (self.isNull()) {
        delete next;
        co_return;
    }
    auto *nav = kit::Navigator::of(self.data());
    if (!nav) {
        delete next;
        co_return;
    }
    kit::launch(nav->replace(next, nullptr, {.fadeMs = kFadeMs}), "splash leaves");
}

// Hiding the buttons before the new attempt also prevents a second click from starting another one
// alongside it.
void Splash::retry() {
    _failed = false;
    rebuild();
    _go(QPointer<Splash>(this));
}

void Splash::signInAgain() {
    auto *nav = kit::Navigator::of(this);
    // Checked before the page is made, so none is created with nowhere to go.
    if (!nav) return;
    kit::launch(nav->replace(_routes.login()), "sign in again");
}

void Splash::rebuild() {
    _choice->setVisible(_failed);
    layoutChoice();
    update();
}

// Keeps 24 pixels at each side and 48 below. In a 400 by 800 window with a 60 pixel hint, the box
// is 352 wide at y = 692. The maximum prevents a negative width in very narrow windows.
void Splash::layoutChoice() {
    const int width = std::max(0, this->width() - 48);
    const int height = _choice->sizeHint().height();
    _choice->setGeometry(24, this->height() - 48 - height, width, height);
}

void Splash::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutChoice();
}

void Splash::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kBackground);
    const double w = width();
    const double h = height();
    const double comet = easeInOut(interval(_value, 0.04, 0.62));
    // Peaks at 1 when the comet is halfway and reaches 0 at 0.28 and 0.72; a comet value of 0.39
    // gives 0.5.
    const double g = clamp01(1 - std::abs(comet - 0.5) / 0.22);

    // The logo's glow, strongest while the comet passes the middle.
    const QRectF logo(w / 2 - 42, h / 2 - 42, 84, 84);
    if (g > 0) {
        const double spread = 5 * g;
        const double blur = 20 + 36 * g;
        p.setPen(Qt::NoPen);
        constexpr int kRings = 8;
        // Largest ring first, each adding an eighth of the opacity, so the glow thickens towards
        // the logo. At full strength the outermost grows by 61 pixels and the innermost by 12.
        for (int i = kRings; i >= 1; --i) {
            const double grow = spread + blur * i / kRings;
            p.setBrush(withOpacity(kAccent, 0.7 * g / kRings));
            p.drawRoundedRect(logo.adjusted(-grow, -grow, grow, grow), 19 + grow, 19 + grow);
        }
    }
    // Loaded once, at the first paint, and kept for the process. A failed load is kept too, and
    // the plain rounded square is drawn instead.
    static const QPixmap image = [] {
        QPixmap px;
        try {
            px.loadFromData(kit::Assets::load(QStringLiteral("assets/images/logo.png")));
        } catch (const std::exception &) {
        }
        return px;
    }();
    if (!image.isNull()) {
        p.drawPixmap(logo.toRect(), image);
    } else {
        p.setBrush(kAccent);
        p.drawRoundedRect(logo, 19, 19);
    }

    CometPainter(comet).paint(p, QSizeF(w, h));

    // The text fades in while rising 8 pixels. At _value 0.625 the eased result is 0.875, giving
    // an opacity of 0.6125 and a top 65 pixels below the middle.
    const double tagline = easeOut(interval(_value, 0.45, 0.8));
    if (tagline > 0) {
        QFont f = font();
        f.setPixelSize(13);
        f.setWeight(QFont::Light);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        p.setFont(f);
        p.setPen(withOpacity(Qt::white, 0.7 * tagline));
        const double top = h / 2 + 64 + 8 * (1 - tagline);
        p.drawText(QRectF(0, top, w, 24), Qt::AlignHCenter | Qt::AlignTop,
                   QStringLiteral("Every language One team"));
    }
}

} // namespace sarn
