#pragma once

#include "app/services.h"
#include "app/config.h"
#include "app/session/im_service.h"
#include "app/stores/sent_files.h"
#include "kit/ui/snack_bar.h"
#include "testing/fake_clock.h"
#include "testing/fake_launcher.h"
#include "testing/fake_prefs.h"
#include "testing/loopback_server.h"
#include "testing/run_task.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QWidget>
#include <QtEndian>
#include <gtest/gtest.h>

#include <memory>

namespace media_test {

// A small JPEG of `size`, left half red and right half blue, with an EXIF block right after the
// start marker holding `filler` unrelated entries and then the orientation (none when 0).
inline QByteArray jpegWithExif(int orientation, bool littleEndian = true, int filler = 0,
                               QSize size = {20, 10}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width() / 2; ++x)
            image.setPixelColor(x, y, Qt::red);
    QByteArray plain;
    QBuffer buffer(&plain);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    if (orientation == 0 && filler == 0) return plain;

    auto u16 = [littleEndian](QByteArray &out, quint16 v) {
        char b[2];
        if (littleEndian)
            qToLittleEndian(v, b);
        else
            qToBigEndian(v, b);
        out.append(b, 2);
    };
    auto u32 = [littleEndian](QByteArray &out, quint32 v) {
        char b[4];
        if (littleEndian)
            qToLittleEndian(v, b);
        else
            qToBigEndian(v, b);
        out.append(b, 4);
    };
    QByteArray tiff(littleEndian ? "II" : "MM");
    u16(tiff, 42);
    u32(tiff, 8);
    const int entries = filler + (orientation ? 1 : 0);
    u16(tiff, quint16(entries));
    for (int i = 0; i < filler; ++i) {
        u16(tiff, 0x0131); // Software, ASCII, one byte: "\0"
        u16(tiff, 2);
        u32(tiff, 1);
        u32(tiff, 0);
    }
    if (orientation) {
        u16(tiff, 0x0112);
        u16(tiff, 3);
        u32(tiff, 1);
        u16(tiff, quint16(orientation));
        u16(tiff, 0);
    }
    u32(tiff, 0);
    QByteArray app1("\xFF\xE1", 2);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    app1.append(char((payload.size() + 2) >> 8));
    app1.append(char((payload.size() + 2) & 0xFF));
    app1 += payload;
    return plain.left(2) + app1 + plain.mid(2);
}

// A shown window with a snack-bar host, the signed-in user "me", the fake clock and launcher.
class ScreenFixture : public ::testing::Test {
protected:
    void SetUp() override {
        sarn::ImService::I().userID = QStringLiteral("me");
        sarn::Services::I().drop<sarn::SentFiles>();
        window = std::make_unique<QWidget>();
        window->resize(480, 640);
        window->show();
        host = new kit::SnackBarHost(window.get());
    }
    void TearDown() override {
        sarn::ImService::I().userID.reset();
        sarn::Services::I().drop<sarn::SentFiles>();
        window.reset();
        testing_support::FakeClock::flush();
    }

    // The text of the snack bar on screen, empty when none is.
    QString snack() const {
        if (!host || !host->current()) return {};
        auto *label = host->current()->findChild<QLabel *>(QStringLiteral("snackBarText"));
        return label ? label->text() : QString();
    }

    testing_support::FakeClock clock;
    testing_support::FakeLauncher launcher;
    std::unique_ptr<QWidget> window;
    kit::SnackBarHost *host = nullptr;
};

// Records the local files of `m` as made on this device for the signed-in user, with `prefs`
// (installed) as the store.
inline void markSentHere(testing_support::FakePrefs &prefs, const chatcore::Message &m) {
    prefs.install();
    testing_support::runTask(sarn::SentFiles::I().remember(m));
}

// Points the base domain at the loopback address, so the test servers count as the service's.
inline void useLoopbackDomain() {
    sarn::Config::Endpoints e = sarn::Config::builtIn();
    e.baseDomain = QStringLiteral("127.0.0.1");
    sarn::Config::setEndpointsForTest(e);
}

} // namespace media_test
