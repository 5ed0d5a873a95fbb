/*
 * Lets the reader pick how translated messages are shown, in a sheet with one row per mode. One
 * table of modes and texts feeds both the rows and `transModeLabel`. A pick starts the change in
 * TransPrefs, whose listener moves the check to the row of the new mode, and then finishes the
 * overlay, which ends the wait in `showTransModeSheet`. TransPrefs alone decides which row is
 * checked; a row just shows what `setCurrent` last gave it.
 */
#include "app/translation/trans_mode_sheet.h"

#include "app/l10n/l10n.h"
#include "app/ui/theme.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/plain_label.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <array>

namespace sarn {

namespace {

struct ModeRow {
    TransMode mode;
    // Kept untranslated: `tl` is applied when a row or label is made, which lets the table be
    // constexpr.
    const char *title;
    const char *description;
};

// The order here is the order of the rows on screen. A new mode needs an entry, or it gets no row
// and `transModeLabel` gives an empty text for it.
constexpr std::array<ModeRow, 3> kRows{{
    {TransMode::both, "双语", "原文在上，译文在下面的浅绿面板里"},
    {TransMode::translated, "只看译文", "译文当正文，需要时点「查看原文」"},
    {TransMode::original, "只看原文", "不自动显示译文，点「翻译」才翻译"},
}};

constexpr int kCircle = 22;

// The check at the right of a row: a filled brand circle with a tick for the current mode, an
// empty ring for the others.
class CheckCircle : public QWidget {
public:
    explicit CheckCircle(QWidget *parent) : QWidget(parent) { setFixedSize(kCircle, kCircle); }
    void setChecked(bool checked) {
        _checked = checked;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by 1 so that the ring, whose 2-pixel pen draws half on each side of its path,
        // stays inside the widget.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (!_checked) {
            p.setPen(QPen(colors::divider, 2));
            p.drawEllipse(r);
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(colors::brand);
        p.drawEllipse(r);
        QPainterPath tick;
        // The points are fractions of the circle, so the tick scales with `kCircle`: at 22 the
        // inset square is 20 wide and the tick starts at x = 1 + 20 * 0.28 = 6.6.
        tick.moveTo(r.left() + r.width() * 0.28, r.top() + r.height() * 0.52);
        tick.lineTo(r.left() + r.width() * 0.44, r.top() + r.height() * 0.68);
        tick.lineTo(r.left() + r.width() * 0.74, r.top() + r.height() * 0.36);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }

private:
    bool _checked = false;
};

// One mode: title and description on the left, the check on the right; the whole row taps.
class ModeRowWidget : public QWidget {
public:
    ModeRowWidget(const ModeRow &row, QWidget *parent) : QWidget(parent), _mode(row.mode) {
        setObjectName(QStringLiteral("transModeRow_") + nameOf(row.mode));
        setCursor(Qt::PointingHandCursor);
        // A QWidget subclass may need this attribute before it paints the background of its style
        // sheet.
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("background: white;"));
        setAccessibleName(tl(QString::fromUtf8(row.title)));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(20, 12, 20, 12);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto *title = new kit::PlainLabel(tl(QString::fromUtf8(row.title)), this);
        title->setStyleSheet(
            QStringLiteral("font-size: 15px; color: %1;").arg(colors::text.name()));
        auto *description = new kit::PlainLabel(tl(QString::fromUtf8(row.description)), this);
        description->setWordWrap(true);
        description->setStyleSheet(
            QStringLiteral("font-size: 12px; color: %1;").arg(colors::textSecondary.name()));
        texts->addWidget(title);
        texts->addWidget(description);
        // The stretch gives the texts all spare width, which keeps the check at the right edge.
        layout->addLayout(texts, 1);
        _check = new CheckCircle(this);
        layout->addWidget(_check, 0, Qt::AlignVCenter);
    }
    TransMode mode() const { return _mode; }
    void setCurrent(bool current) {
        _check->setChecked(current);
        // The description doubles as the row's state: `isCurrent` takes any text here as current,
        // so it must stay empty for the other rows.
        setAccessibleDescription(current ? QStringLiteral("checked") : QString());
    }
    bool isCurrent() const { return !accessibleDescription().isEmpty(); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        // Qt sends the release to the widget that got the press, so the pointer may have left the
        // row by now; letting go outside cancels the tap.
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
            return;
        pick();
    }
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Space)
            pick();
        else
            QWidget::keyPressEvent(event);
    }

private:
    void pick() {
        // Looked up before the mode changes, so nothing a listener does can affect it.
        auto *overlay = kit::ModalOverlay::of(this);
        // A tap on the current mode stores nothing and just closes the sheet. The change is
        // launched and not awaited, so closing doesn't wait for the store.
        if (_mode != TransPrefs::I().mode()) kit::launch(TransPrefs::I().set(_mode), "trans mode");
        if (overlay) overlay->finish(nameOf(_mode).toStdString());
    }

    TransMode _mode;
    CheckCircle *_check = nullptr;
};

} // namespace

QString transModeLabel(TransMode mode) {
    for (const ModeRow &row : kRows)
        if (row.mode == mode) return tl(QString::fromUtf8(row.title));
    return {};
}

kit::Task<> showTransModeSheet(QWidget *context) {
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("transModeSheet"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 16, 0, 8);
    layout->setSpacing(0);
    auto *heading = new kit::PlainLabel(tl(QStringLiteral("译文显示方式")), content);
    heading->setStyleSheet(
        QStringLiteral("font-size: 16px; font-weight: 600; color: %1; padding: 0 20px 8px 20px;")
            .arg(colors::text.name()));
    layout->addWidget(heading);
    std::vector<ModeRowWidget *> rows;
    for (const ModeRow &row : kRows) {
        auto *w = new ModeRowWidget(row, content);
        w->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(w);
        rows.push_back(w);
    }
    // Holds the row pointers by value, because it is called long after this point. The rows are
    // children of `content`, to which the listener is tied below.
    auto refresh = [rows] {
        for (ModeRowWidget *w : rows)
            w->setCurrent(w->mode() == TransPrefs::I().mode());
    };
    // Sets the first check, as no change has been notified yet.
    refresh();
    // The connection dies with the content, so a change after the sheet closed reaches nothing.
    TransPrefs::I().addListener(refresh, content);

    auto *overlay =
        new kit::ModalOverlay(context, content, kit::ModalOverlay::Kind::bottomSheet, true);
    overlay->panel()->setStyleSheet(
        QStringLiteral("QFrame#bottomSheet { background: white; border-top-left-radius: 14px;"
                       " border-top-right-radius: 14px; }"));
    auto done = overlay->result();
    // The result, the name of the picked mode, isn't used: the row has already handed the mode to
    // TransPrefs.
    co_await std::move(done);
}

} // namespace sarn
