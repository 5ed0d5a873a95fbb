/*
 * Shows the picked pictures and videos one at a time on a black page and hands back the paths the
 * user decides to send. pick opens the page and waits for the value it is popped with: send passes
 * an array of paths, while cancel passes nothing. The paths and their page widgets are two lists
 * kept in the same order, with one index into both. Side buttons, arrow keys, drags and the wheel
 * all go through showPage. Every change to the index or the lists ends in rebuild, which brings
 * the title, the buttons and the visible page in line.
 */
#include "app/tools/image_preview_page.h"

#include "app/l10n/l10n.h"
#include "app/navigation.h"
#include "app/text/media_kind.h"
#include "app/tools/preview_picture.h"
#include "app/tools/tool_parts.h"
#include "app/tools/video_player_view.h"
#include "app/ui/app_bar.h"
#include "app/ui/icons.h"
#include "kit/ui/navigator.h"
#include "platform/media/video_player.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace sarn {

namespace {

constexpr int kSideButton = 44;
constexpr int kBarIcon = 22;
// A sideways drag longer than this turns the page.
constexpr int kSwipePx = 60;

// The navigator around context wins. A null context, or one with no navigator around it, falls
// back to the root one, and pick still tests the result for null.
kit::Navigator *navigatorFor(QWidget *context) {
    if (auto *nav = context ? kit::Navigator::of(context) : nullptr) return nav;
    return navigatorKey().currentState();
}

QToolButton *sideButton(bool next, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(next ? QStringLiteral("PreviewNext") : QStringLiteral("PreviewPrev"));
    // Rendered at the parent's pixel ratio so the arrow stays sharp on dense screens. Both buttons
    // share the back icon; the next button gets it mirrored by a horizontal scale of -1.
    QPixmap arrow = iconPixmap(IconKind::back, kBarIcon, Qt::white, parent->devicePixelRatioF());
    if (next) arrow = arrow.transformed(QTransform().scale(-1, 1));
    b->setIcon(QIcon(arrow));
    b->setIconSize(QSize(kBarIcon, kBarIcon));
    b->setFixedSize(kSideButton, kSideButton);
    b->setCursor(Qt::PointingHandCursor);
    // The radius is half the fixed side, 44 / 2 = 22, which turns the square button into a circle.
    b->setStyleSheet(QStringLiteral("QToolButton { background: rgba(255,255,255,40); border: "
                                    "none; border-radius: %1px; } "
                                    "QToolButton:hover { background: rgba(255,255,255,70); }")
                         .arg(kSideButton / 2));
    return b;
}

} // namespace

// Builds the bar, the stage and the bottom row first and calls rebuild last, because rebuild
// writes to widgets from all three.
ImagePreviewPage::ImagePreviewPage(QStringList paths, QWidget *parent)
    : QWidget(parent), _paths(std::move(paths)) {
    setObjectName(QStringLiteral("ImagePreviewPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#ImagePreviewPage { background: #000000; }"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    _bar = new AppBar(QString(), true, this);
    _bar->setStyleSheet(QStringLiteral(
        "QWidget#appBar { background: #000000; } "
        "QLabel#appBarTitle { color: #ffffff; font-size: 18px; font-weight: 600; }"));
    if (QToolButton *back = _bar->back()) {
        back->setIcon(icon(IconKind::back, Qt::white));
        back->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 20px; } "
                                           "QToolButton:hover { background: #333333; }"));
    }
    _delete = new QToolButton(_bar);
    _delete->setObjectName(QStringLiteral("PreviewDelete"));
    _delete->setToolTip(tl(QStringLiteral("不发这个")));
    _delete->setIcon(QIcon(iconPixmap(IconKind::bin, kBarIcon, Qt::white, devicePixelRatioF())));
    _delete->setIconSize(QSize(kBarIcon, kBarIcon));
    _delete->setFixedSize(40, 40);
    _delete->setCursor(Qt::PointingHandCursor);
    _delete->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 20px; } "
                                          "QToolButton:hover { background: #333333; }"));
    connect(_delete, &QToolButton::clicked, this, [this] { _remove(); });
    // The button is laid out only when the bar uses a QHBoxLayout; it then goes after the items
    // already in that row.
    if (auto *row = qobject_cast<QHBoxLayout *>(_bar->layout())) row->addWidget(_delete);
    col->addWidget(_bar);

    auto *stage = new QWidget(this);
    auto *stageRow = new QHBoxLayout(stage);
    stageRow->setContentsMargins(12, 0, 12, 0);
    stageRow->setSpacing(12);
    _prev = sideButton(false, stage);
    _next = sideButton(true, stage);
    // The neighbour's index is passed unchecked, at either end of the list too, because showPage
    // clamps it.
    connect(_prev, &QToolButton::clicked, this, [this] { showPage(_index - 1); });
    connect(_next, &QToolButton::clicked, this, [this] { showPage(_index + 1); });
    _pager = new QStackedWidget(stage);
    _pager->setObjectName(QStringLiteral("PreviewPager"));
    // _pages[i] is the widget for _paths[i]. An item must enter and leave both lists together, or
    // the page on screen would no longer be the path that _remove drops.
    for (const QString &path : _paths) {
        QWidget *page = makePage(path);
        _pages.push_back(page);
        _pager->addWidget(page);
    }
    stageRow->addWidget(_prev);
    stageRow->addWidget(_pager, 1);
    stageRow->addWidget(_next);
    col->addWidget(stage, 1);

    auto *bottom = new QWidget(this);
    auto *buttons = new QHBoxLayout(bottom);
    buttons->setContentsMargins(16, 12, 16, 16);
    buttons->setSpacing(12);
    _cancel = new QPushButton(tl(QStringLiteral("取消")), bottom);
    _cancel->setObjectName(QStringLiteral("PreviewCancel"));
    _cancel->setFixedHeight(46);
    _cancel->setCursor(Qt::PointingHandCursor);
    _cancel->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; color: #ffffff; border: 1px solid #ffffff; "
        "border-radius: 12px; font-size: 15px; }"));
    // A pop without a value is what pick reads as no choice. The top() test keeps a click from
    // popping another page when this one is not on top.
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (auto *nav = kit::Navigator::of(this); nav && nav->top() == this) nav->pop();
    });
    _send = new QPushButton(bottom);
    _send->setObjectName(QStringLiteral("PreviewSend"));
    _send->setFixedHeight(46);
    _send->setCursor(Qt::PointingHandCursor);
    _send->setStyleSheet(QStringLiteral("QPushButton { background: #087F63; color: #ffffff; "
                                        "border: none; border-radius: 12px; font-size: 15px; "
                                        "font-weight: 600; }"));
    connect(_send, &QPushButton::clicked, this, [this] { send(); });
    buttons->addWidget(_cancel, 1);
    buttons->addWidget(_send, 1);
    col->addWidget(bottom);

    // Lets the page itself take keyboard focus, by click or by Tab, so the arrow keys can turn
    // pages.
    setFocusPolicy(Qt::StrongFocus);
    rebuild();
}

kit::Task<std::optional<QStringList>> ImagePreviewPage::pick(QWidget *context, QStringList paths) {
    kit::Navigator *nav = navigatorFor(context);
    // With no paths there would be nothing to show and no valid index, so the page is not even
    // created.
    if (!nav || paths.isEmpty()) co_return std::nullopt;
    auto *page = new ImagePreviewPage(std::move(paths));
    auto shown = nav->push(page);
    // Focus is given right after the push so that Left and Right work before the user has clicked
    // anything.
    page->setFocus();
    // Suspends until the page is closed. The page pointer is not used after this point, since the
    // page may be gone by then.
    const kit::Value answer = co_await std::move(shown);
    // Anything but a non-empty array counts as a cancel. Entries that are not strings are skipped
    // below, and if none is left the answer is also none, so a caller that gets a list can rely on
    // at least one path.
    if (!answer.is_array() || answer.empty()) co_return std::nullopt;
    QStringList out;
    for (const auto &p : answer)
        if (p.is_string()) out << kit::toQString(p.get<std::string>());
    if (out.isEmpty()) co_return std::nullopt;
    co_return out;
}

// The returned widget has no parent yet; adding it to the stacked widget gives it one, and with
// that an owner.
QWidget *ImagePreviewPage::makePage(const QString &path) {
    if (isVideoPath(path)) return new VideoPlayerView(platform::VideoPlayer::create(path));
    return new PreviewPicture(path);
}

// A single item is named by its kind; several show a position counted from 1, so index 1 of 3
// paths gives 2/3.
QString ImagePreviewPage::title() const {
    if (_paths.size() == 1)
        return isVideoPath(_paths.front()) ? tl(QStringLiteral("发送视频"))
                                           : tl(QStringLiteral("发送图片"));
    return tl(QStringLiteral("发送 {0}/{1}"),
              {std::int64_t(_index + 1), std::int64_t(_paths.size())});
}

QWidget *ImagePreviewPage::pageAt(int index) const {
    // The range is tested before the cast to an unsigned type, where -1 would become a huge index.
    return index >= 0 && index < int(_pages.size()) ? _pages[std::size_t(index)] : nullptr;
}

QWidget *ImagePreviewPage::currentPage() const { return pageAt(_index); }

void ImagePreviewPage::showPage(int index) {
    if (_paths.isEmpty()) return;
    // Stepping left from the first item asks for -1, which clamps to 0, equals _index and changes
    // nothing. The upper bound would be -1 for an empty list, hence the test above.
    const int clamped = std::clamp(index, 0, int(_paths.size()) - 1);
    if (clamped == _index) return;
    _index = clamped;
    rebuild();
}

void ImagePreviewPage::_remove() {
    // The last item stays: there is always something to send or cancel.
    if (_paths.size() <= 1) return;
    // The path and its page leave at the same position. _index must still be the old one in both
    // erasures, so it is corrected only afterwards.
    _paths.removeAt(_index);
    QWidget *gone = _pages[std::size_t(_index)];
    _pages.erase(_pages.begin() + _index);
    _pager->removeWidget(gone);
    // Taking a page out of the stacked widget does not delete it, so that is done here, once
    // control is back in the event loop.
    gone->deleteLater();
    // Dropping a middle item keeps the index and so shows its successor. Dropping the last of 3
    // leaves index 2 with 2 paths, so it moves back to 1.
    if (_index >= int(_paths.size())) _index = int(_paths.size()) - 1;
    rebuild();
}

void ImagePreviewPage::send() {
    kit::Value paths = kit::Value::array();
    for (const QString &p : _paths)
        paths.push_back(p.toStdString());
    if (auto *nav = kit::Navigator::of(this); nav && nav->top() == this) nav->pop(paths);
}

// Derives all visible state from _paths and _index, so it can be called repeatedly. Call it after
// changing either one.
void ImagePreviewPage::rebuild() {
    _bar->title()->setText(title());
    _delete->setVisible(_paths.size() > 1);
    if (QWidget *page = currentPage()) _pager->setCurrentWidget(page);
    _prev->setVisible(_paths.size() > 1);
    _next->setVisible(_paths.size() > 1);
    // At the first or last item the button is disabled but stays visible, so the picture between
    // the buttons does not shift.
    _prev->setEnabled(_index > 0);
    _next->setEnabled(_index + 1 < int(_paths.size()));
    _send->setText(_paths.size() > 1
                       ? tl(QStringLiteral("发送（{0}）"), {std::int64_t(_paths.size())})
                       : tl(QStringLiteral("发送")));
}

// Left and Right are consumed even at the ends of the list; other keys go on to the base class.
void ImagePreviewPage::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Left) {
        showPage(_index - 1);
        return;
    }
    if (event->key() == Qt::Key_Right) {
        showPage(_index + 1);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ImagePreviewPage::mousePressEvent(QMouseEvent *event) { _pressAt = event->pos(); }

void ImagePreviewPage::mouseReleaseEvent(QMouseEvent *event) {
    // Only the distance between press and release counts, not the path between them. A press at x
    // = 300 released at 230 gives -70 and shows the next item; exactly 60 pixels is enough.
    const int dx = event->pos().x() - _pressAt.x();
    if (dx <= -kSwipePx)
        showPage(_index + 1);
    else if (dx >= kSwipePx)
        showPage(_index - 1);
}

void ImagePreviewPage::wheelEvent(QWheelEvent *event) {
    // Only sideways scrolling turns pages; a purely vertical wheel step has dx = 0 and is dropped.
    const int dx = event->angleDelta().x();
    if (dx == 0) return;
    showPage(dx < 0 ? _index + 1 : _index - 1);
}

} // namespace sarn
