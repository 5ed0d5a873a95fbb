/*
 * Shows a list of rows while keeping widgets only for those near the viewport. Parallel tables
 * hold each row's key, height and position, where a height is an estimate until the row has been
 * built and measured. layoutRows() finds the rows in range, takes widgets from the pool or the
 * source, binds and measures them, and places them. Reloads, insertions and resizes first capture
 * an anchor row, then change the tables, recompute the positions and restore the anchor, so that
 * what is on screen holds still. Offsets count from the start edge, which is the bottom in a
 * bottom-up list.
 */
#include "kit/ui/virtual_list.h"

#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSet>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

// Rounds of measuring per layout: each round can only replace estimates by measured heights,
// so the rows near the viewport settle after a few.
constexpr int kLayoutRounds = 6;
constexpr int kWheelStep = 40;

} // namespace

int VirtualList::Source::measureRow(QWidget *row, int, int width) {
    // A row with wrapping text has a height that depends on the width, so its size hint alone
    // would not do. Callers raise the answer to at least 1.
    return row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
}

void VirtualList::Source::unbindRow(QWidget *) {}

int VirtualList::Source::estimateHeight(int, int) const { return kEstimate; }

void VirtualList::Source::openRowMenu(int, QPoint) {}

void VirtualList::Source::setRowCurrent(QWidget *row, bool current) {
    // layoutRows() calls this for each row it binds, so an unchanged state returns before the
    // costly repolish.
    if (row->property("current").toBool() == current) return;
    row->setProperty("current", current);
    // Style sheet rules that select on a property are matched when the widget is polished; setting
    // the property alone would leave the old look.
    row->style()->unpolish(row);
    row->style()->polish(row);
    row->update();
}

// insertAtStart() calls this for rows that keep their widget and content but get a new index.
// Binding again is the default, as a row may have stored its index.
void VirtualList::Source::moveRow(QWidget *row, int index) { bindRow(row, index); }

VirtualList::VirtualList(Source *source, QWidget *parent)
    : QAbstractScrollArea(parent), _source(source) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    verticalScrollBar()->setSingleStep(kWheelStep);
    // The position table has one entry more than there are rows, so even an empty list has its
    // leading 0.
    _pos.push_back(0);
}

VirtualList::~VirtualList() { _anim.reset(); }

void VirtualList::setSource(Source *source) {
    _barShownEarly = false;
    _anim.reset();
    _live.clear();
    for (QWidget *w : _pool)
        delete w;
    _pool.clear();
    for (QObject *child : viewport()->children())
        if (child->isWidgetType()) delete child;
    // Heights are cached by key, and another source may use the same keys for rows of other
    // heights.
    _cache.clear();
    _current = -1;
    _currentKey.clear();
    _source = source;
    _offset = 0;
    rebuildHeights();
    layoutRows();
}

void VirtualList::setBottomUp(bool bottomUp) {
    if (_bottomUp == bottomUp) return;
    _bottomUp = bottomUp;
    // The offset stays and only its place on the bar changes: with a maximum of 900, offset 100
    // moves from bar value 100 to 800.
    syncScrollBar();
    layoutRows();
}

int VirtualList::width_() const { return viewport()->width(); }

int VirtualList::maxOffset() const { return std::max(0, _total - viewport()->height()); }

// --- Heights and positions -------------------------------------------------------------------

void VirtualList::rebuildHeights() {
    const int n = _source ? std::max(0, _source->count()) : 0;
    const int w = width_();
    _keys.resize(n);
    _heights.resize(n);
    _measured.assign(n, 0);
    for (int i = 0; i < n; ++i) {
        _keys[i] = _source->key(i);
        const auto hit = _cache.constFind(_keys[i]);
        if (hit != _cache.constEnd()) {
            _heights[i] = *hit;
            _measured[i] = 1;
        } else {
            // A height of at least 1 gives each row a position of its own, so rowAtOffset() can
            // tell neighbours apart.
            _heights[i] = std::max(1, _source->estimateHeight(i, w));
        }
    }
    recomputePositions();
}

// Has to run after a height changes and before positions are read again. Heights 30, 50 and 20
// give positions 0, 30, 80 and 100; the last one is the total.
void VirtualList::recomputePositions() {
    const std::size_t n = _heights.size();
    _pos.resize(n + 1);
    _pos[0] = 0;
    for (std::size_t i = 0; i < n; ++i)
        _pos[i + 1] = _pos[i] + _heights[i];
    _total = _pos[n];
}

int VirtualList::rowAtOffset(int s) const {
    const int n = static_cast<int>(_heights.size());
    if (n == 0) return -1;
    // The search finds the first row that starts after `s`, and the row before it holds `s`. With
    // rows starting at 0, 30 and 80, an `s` of 30 gives row 1. The clamp turns a negative `s` into
    // row 0 and one past the end into the last row.
    auto it = std::upper_bound(_pos.begin(), _pos.begin() + n, s);
    return std::clamp(static_cast<int>(it - _pos.begin()) - 1, 0, n - 1);
}

int VirtualList::viewY(int index) const {
    if (!_bottomUp) return _pos[index] - _offset;
    // In a viewport 400 high at offset 0, row 0 with height 50 gets y = 350 and touches the
    // bottom. A next row 30 high gets y = 320, right above it.
    return viewport()->height() - (_pos[index] - _offset) - _heights[index];
}

int VirtualList::findKey(const QString &key, int near) const {
    const int n = static_cast<int>(_keys.size());
    // Rows move by the number added or removed before them, so the search starts where the row
    // was and widens.
    for (int d = 0; d < n; ++d) {
        const int a = near + d;
        const int b = near - d;
        if (a >= 0 && a < n && _keys[a] == key) return a;
        if (d > 0 && b >= 0 && b < n && _keys[b] == key) return b;
        if ((a >= n || a < 0) && (b < 0 || b >= n)) break;
    }
    return -1;
}

VirtualList::Anchor VirtualList::captureAnchor() const {
    Anchor a;
    // A list that sticks and stands at offset 0 is tied to the start edge, not to a row, so rows
    // added at the start come into view.
    a.stuck = _stick && _offset <= 0;
    const int i = rowAtOffset(_offset);
    if (i < 0 || i >= static_cast<int>(_keys.size())) return a;
    a.key = _keys[i];
    a.index = i;
    // At offset 130 in a row that starts at 100, the delta is 30. If 90 pixels of rows are then
    // added before it, the row starts at 190 and the restored offset is 220, which leaves the row
    // where it was on screen.
    a.delta = _offset - _pos[i];
    return a;
}

void VirtualList::restoreAnchor(const Anchor &a) {
    if (a.stuck) {
        setOffsetInternal(0);
        return;
    }
    if (a.index < 0) {
        setOffsetInternal(_offset);
        return;
    }
    const int i = findKey(a.key, a.index);
    // When the anchor row is not found, the old offset stays, clamped to the new total.
    setOffsetInternal(i >= 0 ? _pos[i] + a.delta : _offset);
}

// --- Offset and scroll bar -------------------------------------------------------------------

void VirtualList::setOffsetInternal(int offset) {
    // The clamp also pulls the offset back when the content has become shorter. Rows are not
    // placed here: layoutRows() itself gets here through restoreAnchor(), so that step belongs to
    // the callers.
    const int clamped = std::clamp(offset, 0, maxOffset());
    const bool moved = clamped != _offset;
    _offset = clamped;
    syncScrollBar();
    if (moved) Q_EMIT offsetChanged(_offset);
}

void VirtualList::syncScrollBar() {
    QScrollBar *bar = verticalScrollBar();
    const int max = maxOffset();
    // Changing the range or the value calls scrollContentsBy() at once. The flag keeps those
    // values, some of them halfway through the update, from being taken for a scroll by the user.
    _syncing = true;
    bar->setRange(0, max);
    bar->setPageStep(viewport()->height());
    bar->setValue(_bottomUp ? max - _offset : _offset);
    _syncing = false;
}

// True means that the bar took width from the viewport; resizeEvent() has then laid out the rows
// already and layoutRows() has nothing left to do.
bool VirtualList::showScrollBarNow() {
    if (_barShownEarly || !isVisible() || verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded)
        return false;
    // The total may still count estimates: when the measured rows turn out to fit after all,
    // the bar goes again a turn later as it always did, and stays away until the rows change
    // (showing it again would measure at the other width and swing back and forth).
    if (maxOffset() <= 0 || verticalScrollBar()->isVisibleTo(this)) return false;
    // Set before the bar is shown, because the resize it causes leads back here through
    // layoutRows() and must not start the same step again.
    _barShownEarly = true;
    syncScrollBar();
    const int before = width_();
    // Setting the policy lays the scroll area's children out at once (the range change alone
    // would do it on a later turn).
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return width_() != before;
}

void VirtualList::scrollContentsBy(int, int) {
    if (_syncing) return;
    // The distances passed in are ignored; the bar's value is the source of the new offset, turned
    // round for a bottom-up list.
    const int v = verticalScrollBar()->value();
    const int offset = _bottomUp ? maxOffset() - v : v;
    if (offset == _offset) return;
    // A scroll by the user ends a running animation, whose next frame would otherwise pull the
    // list back.
    _anim.reset();
    _offset = std::clamp(offset, 0, maxOffset());
    layoutRows();
    Q_EMIT offsetChanged(_offset);
}

void VirtualList::jumpTo(int offset) {
    _anim.reset();
    setOffsetInternal(offset);
    layoutRows();
}

// --- Building rows ---------------------------------------------------------------------------

QWidget *VirtualList::takeWidget() {
    // Pooled widgets are hidden and unbound. Whoever takes one has to size and bind it before use.
    if (!_pool.empty()) {
        QWidget *w = _pool.back();
        _pool.pop_back();
        return w;
    }
    ++_created;
    QWidget *w = _source->createRow(viewport());
    w->setParent(viewport());
    return w;
}

// Stores the height in the cache and marks the row as measured, but leaves the height table to the
// caller, which has to write it there and recompute the positions.
int VirtualList::measure(QWidget *row, int index) {
    const int h = std::max(1, _source->measureRow(row, index, width_()));
    _cache.insert(_keys[index], h);
    _measured[index] = 1;
    return h;
}

void VirtualList::releaseAll() {
    for (const auto &r : _live) {
        r.widget->hide();
        _source->unbindRow(r.widget);
        _pool.push_back(r.widget);
    }
    _live.clear();
    // The pool is trimmed by the layout that follows, once it has taken back the rows it shows
    // again; trimming here would delete the rows of a full screen and make them anew.
}

void VirtualList::layoutRows() {
    // Rows are measured at the width they are shown at: when the content (with its estimates)
    // calls for the scroll bar, it comes before any row is measured, not a turn later with a
    // second measuring pass at the narrower width. Showing it resizes the viewport, and the
    // resize lays the rows out at the final width. Hiding is left to the scroll area's own later
    // turn.
    if (showScrollBarNow()) return;
    const int n = static_cast<int>(_heights.size());
    const int vh = viewport()->height();
    const auto release = [this](const LiveRow &r) {
        r.widget->hide();
        _source->unbindRow(r.widget);
        _pool.push_back(r.widget);
    };
    // Rows past the end of the tables go first, since the steps below use a live row's index to
    // read its position.
    std::erase_if(_live, [&](const LiveRow &r) {
        if (r.index < n) return false;
        release(r);
        return true;
    });
    for (int round = 0; round < kLayoutRounds; ++round) {
        // Taken anew in each round, before any height changes, so that the correction of one round
        // is the starting point of the next.
        const Anchor anchor = captureAnchor();
        const int lo = _offset - kMargin;
        const int hi = _offset + vh + kMargin;
        bool changed = false;
        if (n > 0) {
            for (int i = rowAtOffset(std::max(0, lo)); i < n && _pos[i] < hi; ++i) {
                auto it = std::find_if(_live.begin(), _live.end(),
                                       [i](const LiveRow &r) { return r.index == i; });
                if (it == _live.end()) {
                    QWidget *w = takeWidget();
                    // The width comes before the binding, so that whatever the row lays out while
                    // it is filled already has its final width.
                    w->resize(width_(), _heights[i]);
                    _source->bindRow(w, i);
                    // A pooled widget may still carry the current look of the row it showed
                    // before, so the state is set both ways.
                    _source->setRowCurrent(w, i == _current);
                    _live.push_back({i, w});
                    // Adding to the vector may move its storage, so the iterator is taken again.
                    it = _live.end() - 1;
                }
                // Also reached by rows that were built earlier and then invalidated; they are
                // measured again without being bound again.
                if (!_measured[i]) {
                    const int h = measure(it->widget, i);
                    if (h != _heights[i]) {
                        // Positions stay as they were until the loop ends. If an estimate of 40
                        // turns out to be 60, the rows after it move by 20 and the next round
                        // looks again at which rows are in range.
                        _heights[i] = h;
                        changed = true;
                    }
                }
            }
        }
        if (!changed) break;
        recomputePositions();
        restoreAnchor(anchor);
    }
    // Rows that left the range go back to the pool only now: measuring the rows that came in
    // may have brought them back, and a row released and taken again would be bound afresh.
    const int lo = _offset - kMargin;
    const int hi = _offset + vh + kMargin;
    std::erase_if(_live, [&](const LiveRow &r) {
        // A row stays while any part of it lies within the range; one that only touches its edge
        // goes. checkInvariants() tests the same bounds.
        if (_pos[r.index + 1] > lo && _pos[r.index] < hi) return false;
        release(r);
        return true;
    });
    while (static_cast<int>(_pool.size()) > kPoolLimit) {
        // Later: the row may be the one whose event handler led here.
        _pool.back()->deleteLater();
        _pool.pop_back();
    }
    syncScrollBar();
    placeRows();
}

void VirtualList::placeRows() {
    const int w = width_();
    for (const auto &r : _live) {
        r.widget->setGeometry(0, viewY(r.index), w, _heights[r.index]);
        // isVisible() is also false while the list itself is hidden; show() then marks the row to
        // appear together with it.
        if (!r.widget->isVisible()) r.widget->show();
    }
}

void VirtualList::reload() {
    _barShownEarly = false;
    // The anchor reads the old keys and positions, so it is taken before the tables are rebuilt.
    Anchor anchor = captureAnchor();
    // Bound rows are filled again and measured anew: their content may have changed. Until then
    // they keep their last height.
    QSet<QString> stale;
    for (const auto &r : _live)
        if (r.index < static_cast<int>(_keys.size())) stale.insert(_keys[r.index]);
    releaseAll();
    rebuildHeights();
    for (int i = 0; i < static_cast<int>(_keys.size()); ++i)
        if (stale.contains(_keys[i])) _measured[i] = 0;
    if (!_currentKey.isEmpty()) {
        // The current row follows its key, not its number: with two rows added before it, current
        // row 4 becomes 6. If its key is gone, no row is current.
        const int c = findKey(_currentKey, std::max(0, _current));
        _current = c;
        if (c < 0) _currentKey.clear();
    }
    restoreAnchor(anchor);
    layoutRows();
}

// The source must already count the new rows when this is called. Only those are read from it; the
// others keep their heights, and built rows keep their widgets.
void VirtualList::insertAtStart(int count) {
    _barShownEarly = false;
    if (!_source || count <= 0) return;
    const int n = static_cast<int>(_keys.size());
    if (_source->count() != n + count) {
        // Not what the caller promised: read everything.
        reload();
        return;
    }
    Anchor anchor = captureAnchor();
    const int w = width_();
    // The new entries are collected first and inserted in one go, so the old entries are shifted
    // once and not once for each new row.
    std::vector<QString> keys(static_cast<std::size_t>(count));
    std::vector<int> heights(static_cast<std::size_t>(count));
    std::vector<char> measured(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        keys[i] = _source->key(i);
        const auto hit = _cache.constFind(keys[i]);
        if (hit != _cache.constEnd()) {
            heights[i] = *hit;
            measured[i] = 1;
        } else {
            heights[i] = std::max(1, _source->estimateHeight(i, w));
        }
    }
    _keys.insert(_keys.begin(), std::make_move_iterator(keys.begin()),
                 std::make_move_iterator(keys.end()));
    _heights.insert(_heights.begin(), heights.begin(), heights.end());
    _measured.insert(_measured.begin(), measured.begin(), measured.end());
    recomputePositions();
    for (auto &r : _live) {
        r.index += count;
        _source->moveRow(r.widget, r.index);
    }
    if (_current >= 0) _current += count;
    // A running scroll keeps heading for the same row, which now has a higher index.
    if (_animIndex >= 0) _animIndex += count;
    // With the index moved along, findKey() meets the anchor row at its first comparison.
    if (anchor.index >= 0) anchor.index += count;
    restoreAnchor(anchor);
    layoutRows();
}

void VirtualList::rebindBuilt() {
    if (!_source) return;
    // As a reload does it: the built rows go to the pool and are taken, bound and measured
    // afresh, so a row is measured the same way whichever way it was bound.
    const int n = static_cast<int>(_keys.size());
    for (const auto &r : _live) {
        if (r.index >= n) continue;
        // The cached height goes together with the flag; left behind, it would count as measured
        // in the next rebuildHeights().
        _cache.remove(_keys[r.index]);
        _measured[r.index] = 0;
    }
    releaseAll();
    layoutRows();
}

void VirtualList::invalidate(int index) {
    if (index < 0 || index >= static_cast<int>(_keys.size())) return;
    _cache.remove(_keys[index]);
    _measured[index] = 0;
    // A built row needs no estimate: it keeps its old height until layoutRows() below measures it.
    if (!rowWidget(index)) {
        // Counted with the estimate until it comes near, as every unmeasured row is: a reload
        // or an insertion then leaves it as it is.
        const Anchor anchor = captureAnchor();
        _heights[index] = std::max(1, _source->estimateHeight(index, width_()));
        recomputePositions();
        restoreAnchor(anchor);
    }
    layoutRows();
}

void VirtualList::invalidateAll() {
    _cache.clear();
    // The old heights remain as estimates, so positions hold until the layout measures the rows
    // near the viewport. Rows further off are measured once they come into range.
    std::fill(_measured.begin(), _measured.end(), 0);
    layoutRows();
}

void VirtualList::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    // Taken with the old heights still in the tables, so that the row at the start edge stays
    // there after they are replaced.
    const Anchor anchor = captureAnchor();
    // A change of height alone leaves the measured heights valid; only the range of rows and the
    // largest offset differ.
    if (width_() != _width) {
        // Heights are cached for one width.
        _width = width_();
        _cache.clear();
        const int n = static_cast<int>(_heights.size());
        for (int i = 0; i < n; ++i) {
            _measured[i] = 0;
            _heights[i] = std::max(1, _source->estimateHeight(i, _width));
        }
        recomputePositions();
    }
    restoreAnchor(anchor);
    layoutRows();
}

bool VirtualList::viewportEvent(QEvent *event) {
    // Qt posts this to the viewport when a row's own size hint changes, for example when its text
    // grows.
    if (event->type() == QEvent::LayoutRequest) {
        bool any = false;
        for (const auto &r : _live) {
            if (r.index >= static_cast<int>(_keys.size())) continue;
            // The source is asked directly, not through measure(), so that rows of unchanged
            // height leave the cache and flags alone and cause no layout.
            const int h = std::max(1, _source->measureRow(r.widget, r.index, width_()));
            if (h != _heights[r.index]) {
                _cache.remove(_keys[r.index]);
                _measured[r.index] = 0;
                any = true;
            }
        }
        if (any) layoutRows();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// --- Finding rows and scrolling to them ----------------------------------------------------

QWidget *VirtualList::rowWidget(int index) const {
    for (const auto &r : _live)
        if (r.index == index) return r.widget;
    return nullptr;
}

std::optional<QRect> VirtualList::rowRect(int index) const {
    if (!rowWidget(index)) return std::nullopt;
    return QRect(0, viewY(index), width_(), _heights[index]);
}

int VirtualList::indexAt(QPoint p) const {
    for (const auto &r : _live) {
        const int y = viewY(r.index);
        // The lower edge belongs to the next row: y = 100 and height 50 cover 100 to 149. Looking
        // through the built rows is enough, as those on screen are among them.
        if (p.y() >= y && p.y() < y + _heights[r.index]) return r.index;
    }
    return -1;
}

std::pair<int, int> VirtualList::builtRange() const {
    if (_live.empty()) return {-1, -1};
    // Live rows stand in the order they were built, not by index, so both ends have to be searched
    // for.
    int lo = _live.front().index;
    int hi = lo;
    for (const auto &r : _live) {
        lo = std::min(lo, r.index);
        hi = std::max(hi, r.index);
    }
    return {lo, hi};
}

std::optional<int> VirtualList::cachedHeight(int index) const {
    if (index < 0 || index >= static_cast<int>(_keys.size())) return std::nullopt;
    const auto hit = _cache.constFind(_keys[index]);
    // None means that the row has no measured height at the current width, even though the tables
    // hold an estimate for it.
    if (hit == _cache.constEnd()) return std::nullopt;
    return *hit;
}

// Expects a valid index. Scrolling to a row needs its real height, above all when its end or
// centre is to be aligned.
void VirtualList::ensureMeasured(int index) {
    if (_measured[index]) return;
    const Anchor anchor = captureAnchor();
    QWidget *w = rowWidget(index);
    const bool borrowed = !w;
    // A row that is not built borrows a widget just to be measured and gives it back at once,
    // without joining the live rows.
    if (borrowed) {
        w = takeWidget();
        w->resize(width_(), _heights[index]);
        _source->bindRow(w, index);
    }
    _heights[index] = measure(w, index);
    if (borrowed) {
        w->hide();
        _source->unbindRow(w);
        _pool.push_back(w);
    }
    recomputePositions();
    restoreAnchor(anchor);
}

// For a row at 500 with height 40 in a viewport of 200, start gives 500, center 420 and end 340.
// The result may lie outside the valid range; callers clamp it or pass it to setOffsetInternal().
int VirtualList::targetOffset(int index, Align align) const {
    const int vh = viewport()->height();
    const int top = _pos[index];
    const int h = _heights[index];
    switch (align) {
    case Align::start:
        return top;
    case Align::center:
        return top + h / 2 - vh / 2;
    case Align::end:
        return top + h - vh;
    case Align::visible:
        // A row higher than the viewport shows its start. Otherwise the list moves as little as it
        // can: for the row above, offset 320 becomes 340, while offset 400 stays.
        if (top < _offset || h > vh) return top;
        if (top + h > _offset + vh) return top + h - vh;
        return _offset;
    }
    return _offset;
}

void VirtualList::scrollToIndex(int index, Align align, bool animate) {
    _anim.reset();
    if (index < 0 || index >= static_cast<int>(_heights.size())) return;
    ensureMeasured(index);
    const int target = std::clamp(targetOffset(index, align), 0, maxOffset());
    if (!animate || target == _offset) {
        setOffsetInternal(target);
        layoutRows();
        // Rows measured on the way may have moved the target.
        if (_measured[index]) setOffsetInternal(targetOffset(index, align));
        layoutRows();
        return;
    }
    _animFrom = _offset;
    // The row and alignment are kept instead of a fixed offset, because rows measured on the way
    // can move the target.
    _animIndex = index;
    _animAlign = align;
    _animStart = Clock::I().monotonic();
    _anim = Clock::I().periodic(kFrameMs, [this] { animationFrame(); });
}

void VirtualList::animationFrame() {
    // The rows may have been reloaded since the last frame and the target index may be gone.
    if (_animIndex < 0 || _animIndex >= static_cast<int>(_heights.size())) {
        _anim.reset();
        return;
    }
    const double t =
        std::min(1.0, double(Clock::I().monotonic() - _animStart) / double(kAnimationMs));
    // Fast at first and slower towards the end: at half the time, t = 0.5 gives 0.75, so a way of
    // 400 pixels has 300 behind it.
    const double eased = 1.0 - (1.0 - t) * (1.0 - t);
    const int target = std::clamp(targetOffset(_animIndex, _animAlign), 0, maxOffset());
    setOffsetInternal(_animFrom + static_cast<int>(std::lround((target - _animFrom) * eased)));
    layoutRows();
    if (t >= 1.0) {
        // The last layout may have measured more rows, so the target is worked out once more
        // before the timer ends.
        setOffsetInternal(targetOffset(_animIndex, _animAlign));
        layoutRows();
        _anim.reset();
    }
}

// --- Keyboard --------------------------------------------------------------------------------

void VirtualList::setCurrentIndex(int index) {
    const int n = static_cast<int>(_keys.size());
    // An index past the end means the last row and anything below -1 means none, so an empty list
    // always ends up at -1.
    if (index >= n) index = n - 1;
    if (index < -1) index = -1;
    if (index == _current) return;
    if (QWidget *old = rowWidget(_current)) _source->setRowCurrent(old, false);
    _current = index;
    // The key is what lets reload() find this row again under another index.
    _currentKey = index >= 0 ? _keys[index] : QString();
    if (index >= 0) {
        // Scrolling comes first so that the row has a widget. One built on the way is marked by
        // layoutRows(), since `_current` is already set; one that was built before gets its mark
        // from the next line.
        scrollToIndex(index, Align::visible);
        if (QWidget *now = rowWidget(index)) _source->setRowCurrent(now, true);
    }
    Q_EMIT currentIndexChanged(_current);
}

void VirtualList::keyPressEvent(QKeyEvent *event) {
    const int n = static_cast<int>(_keys.size());
    // In a bottom-up list the row above has the next index.
    const int up = _bottomUp ? 1 : -1;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (n == 0) break;
        const int step = event->key() == Qt::Key_Up ? up : -up;
        // The first press picks the row at the start edge of the viewport.
        const int next = _current >= 0 ? _current + step : rowAtOffset(_offset);
        // At either end the clamp gives the same row again, and setCurrentIndex() then does
        // nothing.
        setCurrentIndex(std::clamp(next, 0, n - 1));
        event->accept();
        return;
    }
    case Qt::Key_Home:
    case Qt::Key_End: {
        if (n == 0) break;
        const bool toTop = event->key() == Qt::Key_Home;
        // Home goes to the row shown at the top: the last index in a bottom-up list, 0 otherwise.
        // End goes to the opposite one.
        setCurrentIndex(toTop == _bottomUp ? n - 1 : 0);
        event->accept();
        return;
    }
    case Qt::Key_F10:
        if (!(event->modifiers() & Qt::ShiftModifier)) break;
        [[fallthrough]];
    case Qt::Key_Menu:
        if (_current >= 0) {
            // The menu opens at the centre of the current row, so that row must be built; if it
            // has been scrolled far away, the key goes on to the base class.
            if (auto rect = rowRect(_current)) {
                _source->openRowMenu(_current, viewport()->mapToGlobal(rect->center()));
                event->accept();
                return;
            }
        }
        break;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// --- Invariants ------------------------------------------------------------------------------

QStringList VirtualList::checkInvariants() const {
    // Gathers one text for each rule that does not hold; an empty list means that the tables,
    // offset, bar and widgets agree.
    QStringList out;
    const int n = _source ? _source->count() : 0;
    const int vh = viewport()->height();
    if (static_cast<int>(_keys.size()) != n)
        out << QString("rows %1, source %2").arg(_keys.size()).arg(n);
    // The checks below read all tables with the same index, so they can run only when the sizes
    // match.
    if (_heights.size() != _keys.size() || _pos.size() != _keys.size() + 1)
        return out << QStringLiteral("table sizes differ");
    QSet<QString> seen;
    for (int i = 0; i < static_cast<int>(_keys.size()); ++i) {
        if (i < n && _source && _source->key(i) != _keys[i])
            out << QString("key of row %1 is stale").arg(i);
        if (seen.contains(_keys[i])) out << QString("key %1 twice").arg(_keys[i]);
        seen.insert(_keys[i]);
        if (_heights[i] < 1) out << QString("row %1 has no height").arg(i);
        if (_pos[i + 1] != _pos[i] + _heights[i]) out << QString("position of row %1").arg(i + 1);
        // A measured row has its height in the cache as well. The fallback of -1 matches no valid
        // height, so a missing entry is reported too.
        if (_measured[i] && _cache.value(_keys[i], -1) != _heights[i])
            out << QString("row %1 measured %2, cached %3")
                       .arg(i)
                       .arg(_heights[i])
                       .arg(_cache.value(_keys[i], -1));
    }
    if (_pos[0] != 0 || _total != _pos.back()) out << QStringLiteral("total");
    if (_offset < 0 || _offset > maxOffset())
        out << QString("offset %1 outside 0..%2").arg(_offset).arg(maxOffset());
    const int bar = verticalScrollBar()->value();
    if (bar != (_bottomUp ? maxOffset() - _offset : _offset))
        out << QString("scroll bar %1, offset %2").arg(bar).arg(_offset);
    QSet<int> liveIdx;
    for (const auto &r : _live) {
        if (r.index < 0 || r.index >= static_cast<int>(_keys.size())) {
            out << QString("live row %1 out of range").arg(r.index);
            continue;
        }
        // Two widgets for one index would lie on top of each other, and rowWidget() would find
        // only the first.
        if (liveIdx.contains(r.index)) out << QString("row %1 built twice").arg(r.index);
        liveIdx.insert(r.index);
        if (_pos[r.index + 1] <= _offset - kMargin || _pos[r.index] >= _offset + vh + kMargin)
            out << QString("row %1 built far from the viewport").arg(r.index);
        if (!_measured[r.index]) out << QString("row %1 built but not measured").arg(r.index);
        const QRect want(0, viewY(r.index), width_(), _heights[r.index]);
        if (r.widget->geometry() != want)
            out << QString("row %1 at (%2,%3 %4x%5), wanted (%6,%7 %8x%9)")
                       .arg(r.index)
                       .arg(r.widget->x())
                       .arg(r.widget->y())
                       .arg(r.widget->width())
                       .arg(r.widget->height())
                       .arg(want.x())
                       .arg(want.y())
                       .arg(want.width())
                       .arg(want.height());
        if (r.widget->isHidden()) out << QString("row %1 hidden").arg(r.index);
    }
    for (int i = 0; i < static_cast<int>(_keys.size()); ++i)
        if (_pos[i + 1] > _offset && _pos[i] < _offset + vh && !liveIdx.contains(i))
            out << QString("row %1 on screen but not built").arg(i);
    for (QWidget *w : _pool)
        if (!w->isHidden()) out << QStringLiteral("a pooled row is visible");
    if (static_cast<int>(_pool.size()) > kPoolLimit) out << QStringLiteral("pool over its limit");
    if (_current >= static_cast<int>(_keys.size())) out << QStringLiteral("current row gone");
    return out;
}

} // namespace kit
