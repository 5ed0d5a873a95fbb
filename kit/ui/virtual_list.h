#pragma once

#include "kit/clock.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

namespace kit {

// A long list of rich rows: it keeps widgets only for the rows on screen plus a margin on each
// side and recycles them, measures each row once per width (heights are cached by row key), can
// stick to its start end, and keeps the row at the start edge of the viewport still when rows are
// added or heights change elsewhere. Rows it has not measured count with an estimate until they
// come near the viewport.
//
// Offsets are counted from the start end: the end where row 0 sits. In a top-down list that is
// the top; in a bottom-up list (a chat history, newest first) row 0 sits at the bottom and offset
// 0 shows the newest rows. A bottom-up list shorter than its viewport sits at the bottom.
class VirtualList : public QAbstractScrollArea {
    Q_OBJECT
public:
    // What the list shows. The list asks for keys and widgets; it never holds the rows' data.
    class Source {
    public:
        virtual ~Source() = default;
        virtual int count() const = 0;
        // Stable and unique among the rows: heights and the anchor row are found by it.
        virtual QString key(int index) const = 0;
        virtual QWidget *createRow(QWidget *parent) = 0;
        // Fills a new or recycled row widget with row `index`.
        virtual void bindRow(QWidget *row, int index) = 0;
        // The row goes to the pool of unused rows; by default nothing happens.
        virtual void unbindRow(QWidget *row);
        // The height of a bound row at `width`; by default its height for that width, else its
        // size hint.
        virtual int measureRow(QWidget *row, int index, int width);
        // The height assumed for a row that has not been measured at the current width.
        virtual int estimateHeight(int index, int width) const;
        // The context-menu key on the current row; `at` is the row's centre, in global
        // coordinates.
        virtual void openRowMenu(int index, QPoint at);
        // The current row's mark; the default sets the row's "current" property and repolishes.
        virtual void setRowCurrent(QWidget *row, bool current);
        // A bound row whose content is unchanged now stands at `index` (rows were added before
        // it); by default it is bound again.
        virtual void moveRow(QWidget *row, int index);
    };

    // `visible` moves the least that shows the whole row (or its start, when it is taller).
    enum class Align { start, center, end, visible };

    static constexpr int kMargin = 240;      // px built beyond each edge of the viewport
    static constexpr int kEstimate = 80;     // px, the default estimate of an unmeasured row
    static constexpr int kPoolLimit = 16;    // recycled widgets kept beyond the live ones
    static constexpr int kAnimationMs = 200; // an animated scroll
    static constexpr int kFrameMs = 16;

    // A list without a source shows nothing until it gets one.
    explicit VirtualList(Source *source = nullptr, QWidget *parent = nullptr);
    ~VirtualList() override;

    // Takes a new source and reads it whole.
    void setSource(Source *source);

    void setBottomUp(bool bottomUp);
    bool bottomUp() const { return _bottomUp; }
    // While set, a list at offset 0 stays there when rows are added or grow.
    void setStickToStart(bool stick) { _stick = stick; }

    // Reads the source again after rows were added, removed, replaced or changed: bound rows
    // are bound again and measured, and the anchor row keeps its place on screen.
    void reload();
    // Rows [0, count) of the source are new and every other row is the one that stood `count`
    // places earlier, unchanged: what `reload` does, without reading the other rows' keys again
    // and without binding the rows on screen afresh. The cost does not grow with the rows held
    // beyond shifting the tables.
    void insertAtStart(int count);
    // The rows kept stay the same rows, but what they show may have changed (a name, a mark):
    // the bound rows are bound again and measured; nothing else is read.
    void rebindBuilt();
    // The height of these rows may have changed; they are measured again when on screen.
    void invalidate(int index);
    void invalidateAll();

    int offset() const { return _offset; }
    int maxOffset() const;
    int contentHeight() const { return _total; }
    bool atStart() const { return _offset <= 0; }
    // Moves at once; clamped to 0..maxOffset().
    void jumpTo(int offset);
    // Brings row `index` into view; animated over kAnimationMs on the app clock when asked.
    void scrollToIndex(int index, Align align = Align::center, bool animate = false);
    bool animating() const { return static_cast<bool>(_anim); }

    // The bound widget of row `index`, or nullptr when it is not built.
    QWidget *rowWidget(int index) const;
    // The row's place in viewport coordinates, when it is built.
    std::optional<QRect> rowRect(int index) const;
    // The row under a viewport point, or -1.
    int indexAt(QPoint viewportPos) const;
    // The first and last index of the built rows; (-1, -1) when none is.
    std::pair<int, int> builtRange() const;
    int builtCount() const { return static_cast<int>(_live.size()); }
    int pooledCount() const { return static_cast<int>(_pool.size()); }
    int createdCount() const { return _created; }
    std::optional<int> cachedHeight(int index) const;

    // Keyboard: the row the arrow keys move, -1 for none.
    int currentIndex() const { return _current; }
    void setCurrentIndex(int index);

    // Every broken invariant of the list, as text; empty when the list is sound.
    QStringList checkInvariants() const;

Q_SIGNALS:
    void offsetChanged(int offset);
    void currentIndexChanged(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    // A bound row that asks for a new geometry is measured again.
    bool viewportEvent(QEvent *event) override;

private:
    struct LiveRow {
        int index;
        QWidget *widget;
    };

    int width_() const;
    void rebuildHeights();
    void recomputePositions();
    // The first row at or after offset `s`.
    int rowAtOffset(int s) const;
    void setOffsetInternal(int offset);
    void syncScrollBar();
    // Builds, measures and places the rows around the viewport, keeping the anchor row still
    // while measured heights replace estimates.
    void layoutRows();
    void placeRows();
    // Shows the scroll bar now when the content calls for it, once per change of the rows; true
    // when that changed the viewport's width (its resize has then laid the rows out).
    bool showScrollBarNow();
    void releaseAll();
    QWidget *takeWidget();
    int measure(QWidget *row, int index);
    int viewY(int index) const;
    void ensureMeasured(int index);
    int targetOffset(int index, Align align) const;
    void animationFrame();

    struct Anchor {
        QString key;
        int index = -1;
        int delta = 0;
        bool stuck = false;
    };
    Anchor captureAnchor() const;
    void restoreAnchor(const Anchor &anchor);
    int findKey(const QString &key, int near) const;

    Source *_source;
    bool _bottomUp = false;
    bool _stick = true;
    bool _syncing = false;
    bool _barShownEarly = false;
    int _offset = 0;
    int _total = 0;
    int _width = -1;
    int _created = 0;
    int _current = -1;
    QString _currentKey;
    std::vector<QString> _keys;
    std::vector<int> _heights;
    std::vector<char> _measured;
    std::vector<int> _pos;      // start offset of each row; _pos[count] is the total
    QHash<QString, int> _cache; // measured heights at _width
    std::vector<LiveRow> _live;
    std::vector<QWidget *> _pool;
    TimerPtr _anim;
    std::int64_t _animStart = 0;
    int _animFrom = 0;
    int _animIndex = -1;
    Align _animAlign = Align::center;
};

} // namespace kit
