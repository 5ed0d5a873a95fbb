#include "kit/ui/virtual_list.h"
#include "testing/fake_clock.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// A row whose height is its item's base height at 400 px of width, growing as the width shrinks
// (like wrapped text).
class Row : public QWidget {
public:
    using QWidget::QWidget;
    int base = 0;
    QString key;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return std::max(1, base * 400 / std::max(1, w)); }
};

struct Item {
    QString key;
    int height;
};

class Rows : public kit::VirtualList::Source {
public:
    std::vector<Item> items;
    int binds = 0;
    int measures = 0;
    std::vector<int> menus;
    int nextKey = 0;

    int count() const override { return static_cast<int>(items.size()); }
    QString key(int i) const override { return items[i].key; }
    QWidget *createRow(QWidget *parent) override { return new Row(parent); }
    std::vector<QString> boundKeys;
    void bindRow(QWidget *row, int i) override {
        ++binds;
        boundKeys.push_back(items[i].key);
        auto *r = static_cast<Row *>(row);
        r->base = items[i].height;
        r->key = items[i].key;
    }
    std::set<int> measuredWidths;
    int measureRow(QWidget *row, int i, int width) override {
        ++measures;
        measuredWidths.insert(width);
        return Source::measureRow(row, i, width);
    }
    void openRowMenu(int i, QPoint) override { menus.push_back(i); }
    int moves = 0;
    void moveRow(QWidget *row, int i) override {
        ++moves;
        // A moved row must still show its item: the key tells.
        EXPECT_EQ(static_cast<Row *>(row)->key, items[i].key) << "a row moved to the wrong index";
    }

    Item make(int height) { return {QString("k%1").arg(nextKey++), height}; }
    void addFront(int n, int height = 50) {
        std::vector<Item> front;
        for (int i = 0; i < n; ++i)
            front.push_back(make(height + (i % 3) * 17));
        items.insert(items.begin(), front.rbegin(), front.rend());
    }
    void addBack(int n, int height = 50) {
        for (int i = 0; i < n; ++i)
            items.push_back(make(height + (i % 5) * 11));
    }
    int indexOf(const QString &key) const {
        for (int i = 0; i < count(); ++i)
            if (items[i].key == key) return i;
        return -1;
    }
};

class VirtualListTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        list = std::make_unique<kit::VirtualList>(&rows);
        list->setBottomUp(GetParam());
        list->resize(400, 600);
        list->show();
    }

    void expectSound(const std::string &when) {
        const QStringList broken = list->checkInvariants();
        EXPECT_TRUE(broken.isEmpty()) << when << ": " << broken.join("; ").toStdString();
    }

    // Screen place of the row with `key`, when it is built.
    std::optional<QRect> placeOf(const QString &key) {
        const int i = rows.indexOf(key);
        return i < 0 ? std::nullopt : list->rowRect(i);
    }

    // The row across the start edge of the viewport (the bottom edge of a bottom-up list): the
    // one the list keeps still.
    QString edgeKey() {
        const int edge = GetParam() ? list->viewport()->height() - 1 : 0;
        for (int i = 0; i < rows.count(); ++i)
            if (auto r = list->rowRect(i); r && r->top() <= edge && r->bottom() >= edge)
                return rows.items[i].key;
        return {};
    }

    testing_support::FakeClock clock;
    Rows rows;
    std::unique_ptr<kit::VirtualList> list;
};

// Each change is applied to a list scrolled away from its start; the row at the start edge of the
// viewport must not move on screen (except when the width changes, which re-wraps every row) and
// the list's own invariants must hold after it.
TEST_P(VirtualListTest, ChangesKeepTheVisibleRowStillAndTheInvariants) {
    struct Step {
        const char *name;
        std::function<void(Rows &, kit::VirtualList &)> change;
        bool keepsPlace;
    };
    const std::vector<Step> steps = {
        {"insert 30 at the start",
         [](Rows &r, kit::VirtualList &l) {
             r.addFront(30);
             l.reload();
         },
         true},
        {"insert 30 at the end",
         [](Rows &r, kit::VirtualList &l) {
             r.addBack(30);
             l.reload();
         },
         true},
        {"rows on screen near the start grow",
         [](Rows &r, kit::VirtualList &l) {
             const auto [lo, hi] = l.builtRange();
             for (int i = lo; i <= hi; ++i)
                 if (i % 2 == 0) r.items[i].height += 40;
             l.reload();
         },
         true},
        {"a row outside the built range changes height",
         [](Rows &r, kit::VirtualList &l) {
             r.items[0].height = 300;
             l.invalidate(0);
         },
         true},
        {"remove 10 at the start",
         [](Rows &r, kit::VirtualList &l) {
             r.items.erase(r.items.begin(), r.items.begin() + 10);
             l.reload();
         },
         true},
        {"narrower", [](Rows &, kit::VirtualList &l) { l.resize(250, 600); }, false},
        {"wider and shorter", [](Rows &, kit::VirtualList &l) { l.resize(500, 420); }, false},
    };
    rows.addBack(200);
    list->reload();
    expectSound("filled");
    list->jumpTo(list->maxOffset() / 2);
    expectSound("scrolled");
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        const QString key = edgeKey();
        ASSERT_FALSE(key.isEmpty());
        const auto before = placeOf(key);
        step.change(rows, *list);
        expectSound(step.name);
        const auto after = placeOf(key);
        if (step.keepsPlace) {
            ASSERT_TRUE(after.has_value());
            EXPECT_EQ(after->top(), before->top());
        }
        EXPECT_GT(list->offset(), 0);
    }
}

TEST_P(VirtualListTest, AListAtItsStartStaysThereAsRowsArrive) {
    rows.addBack(40);
    list->reload();
    ASSERT_TRUE(list->atStart());
    for (int round = 0; round < 5; ++round) {
        rows.addFront(3, 120);
        list->reload();
        expectSound("arrival");
        EXPECT_TRUE(list->atStart());
        const auto first = list->rowRect(0);
        ASSERT_TRUE(first.has_value());
        // Row 0 sits at the start edge: the bottom of a bottom-up list, the top of the other.
        EXPECT_EQ(GetParam() ? first->bottom() + 1 : first->top(), GetParam() ? 600 : 0);
    }
    // Unstuck, the arrivals push nothing on screen.
    list->setStickToStart(false);
    const QString key = edgeKey();
    const auto before = placeOf(key);
    rows.addFront(4, 70);
    list->reload();
    EXPECT_EQ(placeOf(key)->top(), before->top());
}

TEST_P(VirtualListTest, AShortBottomUpListSitsAtTheBottom) {
    rows.addBack(3, 60);
    list->reload();
    expectSound("short");
    EXPECT_EQ(list->maxOffset(), 0);
    const auto last = list->rowRect(2);
    ASSERT_TRUE(last.has_value());
    if (GetParam())
        EXPECT_EQ(list->rowRect(0)->bottom() + 1, 600);
    else
        EXPECT_EQ(list->rowRect(0)->top(), 0);
}

TEST_P(VirtualListTest, FiveThousandRowsKeepFewWidgetsEndToEnd) {
    rows.addBack(5000, 40);
    list->reload();
    const int perScreen = 600 / 40 + 1;
    const int bound = perScreen + 2 * (kit::VirtualList::kMargin / 40 + 1) + 2;
    // Towards the far end, as the scroll bar moves: up in a bottom-up list.
    const int step = GetParam() ? -173 : 173;
    int frames = 0;
    while (list->offset() < list->maxOffset()) {
        ASSERT_LT(++frames, 5000) << "the scroll never reached the far end";
        const int before = list->offset();
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + step);
        ASSERT_GT(list->offset(), before);
        ASSERT_LE(list->builtCount(), bound);
        if (frames % 100 == 0) expectSound("scrolling");
    }
    expectSound("at the far end");
    EXPECT_EQ(list->builtRange().second, 4999);
    EXPECT_LE(list->createdCount(), bound + kit::VirtualList::kPoolLimit);
}

// Rows arriving one reload at a time (live messages) reuse the widgets on screen: a screen holds
// more rows than the pool keeps beyond them, so trimming the pool before the rebuild made new
// widgets on every reload.
TEST_P(VirtualListTest, ReloadsReuseTheWidgetsOnScreen) {
    rows.addBack(400, 12);
    list->reload();
    ASSERT_GT(list->builtCount(), kit::VirtualList::kPoolLimit);
    const int created = list->createdCount();
    for (int i = 0; i < 20; ++i) {
        rows.addFront(1, 12);
        list->reload();
    }
    expectSound("after the reloads");
    // A reload may add a row for the one that arrived, never a screen's worth.
    EXPECT_LE(list->createdCount(), created + 20);
}

TEST_P(VirtualListTest, HeightsAreMeasuredOncePerWidth) {
    rows.addBack(300, 45);
    list->reload();
    list->scrollToIndex(150);
    list->scrollToIndex(0);
    const int measured = rows.measures;
    list->scrollToIndex(150);
    EXPECT_EQ(rows.measures, measured) << "a row measured at this width was measured again";
    const int edge = GetParam() ? list->viewport()->height() - 1 : 0;
    const int row = list->indexAt(QPoint(5, edge));
    ASSERT_GE(row, 0);
    list->resize(250, 600);
    expectSound("after the width change");
    EXPECT_GT(rows.measures, measured);
    ASSERT_TRUE(list->cachedHeight(row).has_value()) << "the row at the edge was not measured";
    EXPECT_EQ(*list->cachedHeight(row),
              std::max(1, rows.items[row].height * 400 / list->viewport()->width()));
}

TEST_P(VirtualListTest, RowsAreMeasuredOnlyAtTheWidthTheyAreShownAt) {
    // A list that outgrows its viewport gets the scroll bar at once: no row is measured at the
    // wider viewport it had before, neither now nor when the scroll area settles a turn later.
    const int wide = list->viewport()->width();
    rows.addBack(300, 45);
    list->reload();
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    const int narrow = list->viewport()->width();
    ASSERT_LT(narrow, wide);
    EXPECT_EQ(rows.measuredWidths, std::set<int>{narrow});
    QCoreApplication::processEvents();
    EXPECT_EQ(rows.measuredWidths, std::set<int>{narrow});
    EXPECT_EQ(list->viewport()->width(), narrow);
    expectSound("after the scroll bar came");

    // Emptied, the list gives the bar back and is sound at the full width again.
    rows.items.clear();
    list->reload();
    QCoreApplication::processEvents();
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());
    EXPECT_EQ(list->viewport()->width(), wide);
    expectSound("after emptying");
}

TEST_P(VirtualListTest, ScrollingToARowCentresItOnTheFakeClock) {
    rows.addBack(400, 50);
    list->reload();
    list->scrollToIndex(250, kit::VirtualList::Align::center, true);
    EXPECT_TRUE(list->animating());
    clock.advance(100);
    EXPECT_TRUE(list->animating());
    clock.advance(120);
    EXPECT_FALSE(list->animating());
    const auto r = list->rowRect(250);
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(r->center().y(), 300, 2);
    expectSound("after the animation");
    // Jumping far with no animation lands at once, with the row built.
    list->scrollToIndex(5, kit::VirtualList::Align::center);
    EXPECT_TRUE(list->rowWidget(5) != nullptr);
}

TEST_P(VirtualListTest, ArrowKeysMoveAndTheMenuKeyOpensTheCurrentRowsMenu) {
    rows.addBack(100, 50);
    list->reload();
    list->setFocus();
    QTest::keyClick(list.get(), Qt::Key_Up);
    // The first press picks the row at the start edge; in a bottom-up list Up then goes to
    // higher indices.
    EXPECT_EQ(list->currentIndex(), 0);
    QTest::keyClick(list.get(), Qt::Key_Up);
    QTest::keyClick(list.get(), Qt::Key_Up);
    EXPECT_EQ(list->currentIndex(), GetParam() ? 2 : 0);
    QTest::keyClick(list.get(), Qt::Key_Down);
    EXPECT_EQ(list->currentIndex(), 1);
    ASSERT_NE(list->rowWidget(list->currentIndex()), nullptr);
    EXPECT_TRUE(list->rowWidget(list->currentIndex())->property("current").toBool());
    QTest::keyClick(list.get(), Qt::Key_Menu);
    QTest::keyClick(list.get(), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(rows.menus, (std::vector<int>{list->currentIndex(), list->currentIndex()}));
    // The current row follows its key when rows arrive before it.
    const QString key = rows.items[list->currentIndex()].key;
    rows.addFront(5);
    list->reload();
    EXPECT_EQ(rows.items[list->currentIndex()].key, key);
    // Home goes to the row drawn highest and brings it on screen.
    QTest::keyClick(list.get(), Qt::Key_Home);
    EXPECT_EQ(list->currentIndex(), GetParam() ? rows.count() - 1 : 0);
    ASSERT_NE(list->rowWidget(list->currentIndex()), nullptr);
    expectSound("after the keys");
}

// Arrivals at the start taken in with `insertAtStart` leave the list exactly as a full `reload`
// does (same offset, content height and rows on screen in the same places), with no bound row
// bound again; checked after every step of a random sequence of arrivals, scrolls, height and
// width changes.
TEST_P(VirtualListTest, InsertingAtTheStartEqualsAFullReload) {
    Rows twin;
    kit::VirtualList other(&twin);
    other.setBottomUp(GetParam());
    other.resize(400, 600);
    other.show();
    std::mt19937 random(21);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution(lo, hi)(random); };
    const auto sameHeight = [&] { return pick(20, 140); };
    for (int step = 0; step < 300; ++step) {
        const int what = pick(0, 9);
        SCOPED_TRACE("step " + std::to_string(step) + ", change " + std::to_string(what));
        if (what <= 4) {
            const int n = pick(1, 3);
            const int h = sameHeight();
            std::set<QString> builtBefore;
            for (int i = 0; i < rows.count(); ++i)
                if (list->rowWidget(i)) builtBefore.insert(rows.items[i].key);
            rows.addFront(n, h);
            twin.addFront(n, h);
            rows.boundKeys.clear();
            const int moves = rows.moves;
            list->insertAtStart(n);
            other.reload();
            // The rows that were built only move: none of them is bound again.
            EXPECT_EQ(rows.moves - moves, static_cast<int>(builtBefore.size()));
            for (const QString &key : rows.boundKeys)
                EXPECT_FALSE(builtBefore.count(key)) << key.toStdString() << " bound again";
        } else if (what == 5) {
            const int offset = pick(0, std::max(0, list->maxOffset()));
            list->jumpTo(offset);
            other.jumpTo(offset);
        } else if (what == 6) {
            list->jumpTo(0);
            other.jumpTo(0);
        } else if (what == 7 && rows.count() > 0) {
            const int i = pick(0, rows.count() - 1);
            const int h = sameHeight();
            // A row whose content changed its height by itself (a picture that loaded).
            rows.items[i].height = h;
            twin.items[i].height = h;
            if (auto *w = static_cast<Row *>(list->rowWidget(i))) w->base = h;
            if (auto *w = static_cast<Row *>(other.rowWidget(i))) w->base = h;
            list->invalidate(i);
            other.invalidate(i);
        } else if (what == 8) {
            list->setStickToStart(step % 2 == 0);
            other.setStickToStart(step % 2 == 0);
        } else {
            const int w = pick(250, 500);
            list->resize(w, 600);
            other.resize(w, 600);
        }
        expectSound("inserted");
        const QStringList broken = other.checkInvariants();
        ASSERT_TRUE(broken.isEmpty()) << broken.join("; ").toStdString();
        ASSERT_EQ(list->offset(), other.offset());
        ASSERT_EQ(list->contentHeight(), other.contentHeight()) << [&] {
            std::string out;
            for (int i = 0; i < rows.count(); ++i)
                out += std::to_string(list->cachedHeight(i).value_or(-1)) + "/" +
                       std::to_string(other.cachedHeight(i).value_or(-1)) + " ";
            return out;
        }();
        ASSERT_EQ(list->builtRange(), other.builtRange());
        const auto [lo, hi] = list->builtRange();
        for (int i = lo; i >= 0 && i <= hi; ++i)
            ASSERT_EQ(list->rowRect(i), other.rowRect(i)) << "row " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Orientation, VirtualListTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "BottomUp" : "TopDown"; });

} // namespace
