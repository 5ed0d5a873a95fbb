// Renders the visual kit offscreen into PNG files beside the test program ("gallery/"), for a
// person to look at, and checks the sizes the pieces must have.
#include "app/ui/avatar.h"
#include "app/ui/emoji_panel.h"
#include "app/ui/empty_state.h"
#include "app/ui/icons.h"
#include "app/ui/status_banner.h"
#include "app/ui/theme.h"
#include "kit/ui/snack_bar.h"
#include "testing/fake_clock.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// The theme is set on the whole application, so the style sheet and palette found at the start are
// kept and put back after each test. Otherwise later tests in the same program would run with the
// gallery's look.
class Gallery : public ::testing::Test {
protected:
    void SetUp() override {
        before = qApp->styleSheet();
        beforePalette = qApp->palette();
        sarn::applyTheme(*qApp);
        // Creates missing parent folders too and succeeds when the folder is already there, so
        // repeated runs overwrite the same pictures.
        QDir().mkpath(folder());
    }
    void TearDown() override {
        qApp->setStyleSheet(before);
        qApp->setPalette(beforePalette);
    }
    static QString folder() { return QCoreApplication::applicationDirPath() + "/gallery"; }
    // Renders the widget into a file named after it. A failed write is reported but does not stop
    // the test, so the remaining size checks still run.
    static QString save(QWidget *w, const char *name) {
        const QString path = folder() + "/" + name + ".png";
        EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
        return path;
    }

    QString before;
    QPalette beforePalette;
    testing_support::FakeClock clock;
};

// Stands in for the network fetch: whatever the address, it returns a PNG drawn here, so the
// avatar test needs no connection.
kit::Task<QByteArray> facePicture(QUrl) {
    QImage img(120, 120, QImage::Format_ARGB32);
    img.fill(QColor(0x3B, 0x7D, 0xD8));
    // Paints a simple portrait: a head of radius 22 around (60, 45), and shoulders of radius 45
    // around (60, 120), of which only the upper half falls inside the picture.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x)
            if ((x - 60) * (x - 60) + (y - 45) * (y - 45) < 22 * 22 ||
                (x - 60) * (x - 60) + (y - 120) * (y - 120) < 45 * 45)
                img.setPixel(x, y, qRgb(255, 236, 210));
    QByteArray out;
    // The buffer writes straight into out, which is then returned as the encoded picture.
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    co_return out;
}

TEST_F(Gallery, Avatars) {
    QTemporaryDir dir;
    // Uses a temporary folder, so no picture cached by an earlier run can be served in place of
    // the fetch.
    sarn::AvatarCache cache(dir.path(), facePicture);
    QWidget row;
    row.setObjectName("page");
    auto *layout = new QHBoxLayout(&row);
    struct Sample {
        const char *name;
        const char *id;
        qreal size;
        const char *url;
        bool group;
    };
    // Covers a Latin name, a Chinese one, one starting with an emoji, a group with no name, and
    // one with a picture address. Only the last has an address, so it alone may end up with a
    // picture; the checks below rely on it staying last.
    const Sample samples[] = {{"Ann", "abc", 40, "", false},
                              {"张三", "u1", 40, "", false},
                              {"😀 smile", "u3", 56, "", false},
                              {"", "g1", 56, "", true},
                              {"Photo", "u5", 72, "https://img.example.test/p.png", false}};
    std::vector<sarn::Avatar *> avatars;
    for (const auto &s : samples) {
        auto *a = new sarn::Avatar(&row);
        a->setCache(&cache);
        a->set(QString::fromUtf8(s.name), s.id, s.size, s.url, s.group);
        layout->addWidget(a);
        avatars.push_back(a);
    }
    row.show();
    // Posted work and 200 units of the fake clock are let through before the picture is checked
    // and the row is drawn.
    testing_support::FakeClock::flush();
    clock.advance(200);
    for (size_t i = 0; i < avatars.size(); ++i)
        EXPECT_EQ(avatars[i]->size(), QSize(int(samples[i].size), int(samples[i].size)));
    EXPECT_FALSE(avatars.back()->picture().isNull()) << "the picture one loaded";
    EXPECT_TRUE(avatars.front()->picture().isNull());
    save(&row, "avatars");
}

TEST_F(Gallery, EmptyStateAndStatusBanners) {
    QWidget page;
    page.setObjectName("page");
    page.resize(390, 520);
    auto *col = new QVBoxLayout(&page);
    // Without margins the banners can span the page's full 390 pixels, which is checked below.
    col->setContentsMargins(0, 0, 0, 0);
    auto *busy = new sarn::StatusBanner("正在重新连接…", true);
    auto *down = new sarn::StatusBanner("网络不可用，消息暂时收不到，恢复后自动同步", false);
    col->addWidget(busy);
    col->addWidget(down);
    auto *empty =
        new sarn::EmptyState(sarn::icon(sarn::IconKind::chat, sarn::colors::brand), "还没有消息",
                             "和同事打个招呼吧，消息会自动翻译。", "开始聊天", [] {});
    // The stretch of 1 gives the empty state all the height the two banners leave.
    col->addWidget(empty, 1);
    page.show();
    clock.advance(100);
    EXPECT_EQ(busy->width(), 390) << "full width";
    // The mark depends on the banner's second argument: 14 pixels square for the busy one, 17 for
    // the other.
    EXPECT_EQ(busy->mark()->size(), QSize(14, 14));
    EXPECT_EQ(down->mark()->size(), QSize(17, 17));
    EXPECT_EQ(empty->findChild<QLabel *>("emptyStateTile")->size(), QSize(72, 72));
    save(&page, "empty_state_and_banners");
}

TEST_F(Gallery, EmojiPanelBothTabs) {
    sarn::EmojiPanel panel([](QString) {}, [] {}, [](sarn::Sticker) {});
    panel.resize(420, 260);
    panel.show();
    EXPECT_EQ(panel.height(), 260);
    save(&panel, "emoji_panel_stickers");
    // Same panel, other tab: the switch is made between the two pictures, so the first shows
    // stickers and the second faces.
    panel.selectTab(QString::fromUtf8("😀"));
    save(&panel, "emoji_panel_faces");
}

TEST_F(Gallery, SnackBar) {
    QWidget page;
    page.setObjectName("page");
    page.resize(390, 300);
    page.show();
    kit::SnackBarHost host(&page);
    host.show("发送失败，请稍后再试", "重试", [] {});
    // Stops here if no bar is shown, as the next line would use a null pointer.
    ASSERT_NE(host.current(), nullptr);
    // QRect::bottom() is the last row inside the rectangle, one less than its lower edge. With a
    // page of 300 and a gap of 16 the edge is at 284, so bottom() is 283.
    EXPECT_EQ(host.current()->geometry().bottom() + 1, 300 - 16);
    save(&page, "snack_bar");
}

} // namespace
