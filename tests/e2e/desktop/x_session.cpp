/*
 * Runs a private Xvfb server for one test session and drives it through short-lived command-line
 * tools. The constructor picks a display number and waits for the server; the stored number is
 * then handed to each xdotool and xwd process, so input and pictures belong to that screen. Waits
 * between steps keep Qt's event loop turning. A tool that times out gives an empty string or a
 * null image rather than an exception, and difference() counts a null image as wholly different.
 */
#include "tests/e2e/desktop/x_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QtEndian>

namespace e2e {

namespace {

void pause(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// An xwd dump (ZPixmap, 24 or 32 bits per pixel, little-endian) as an image.
QImage fromXwd(const QByteArray &d) {
    // The header is made of big-endian 32-bit words, 25 of them filling 100 bytes; a shorter dump
    // gives a null image before a field can be read past its end.
    if (d.size() < 100) return {};
    auto field = [&](int i) { return qFromBigEndian<quint32>(d.constData() + 4 * i); };
    const quint32 headerSize = field(0), width = field(4), height = field(5);
    const quint32 bitsPerPixel = field(11), bytesPerLine = field(12), colors = field(19);
    const quint32 bpp = bitsPerPixel / 8;
    // Pixels come after the header, whose own length includes the window name, and a colour table
    // of 12 bytes an entry. A 107-byte header with 256 colours puts them at 107 + 3072 = 3179.
    const qsizetype offset = qsizetype(headerSize) + qsizetype(colors) * 12;
    if (bpp < 3 || offset + qsizetype(bytesPerLine) * height > d.size()) return {};
    QImage img(int(width), int(height), QImage::Format_RGB32);
    for (quint32 y = 0; y < height; ++y) {
        // Rows are stepped by bytesPerLine, not width * bpp, because a row may end in padding.
        const auto *row =
            reinterpret_cast<const uchar *>(d.constData() + offset + y * bytesPerLine);
        auto *out = reinterpret_cast<QRgb *>(img.scanLine(int(y)));
        for (quint32 x = 0; x < width; ++x)
            out[x] = qRgb(row[x * bpp + 2], row[x * bpp + 1], row[x * bpp]);
    }
    return img;
}

} // namespace

XSession::XSession(int width, int height) {
    for (int n = 90; n < 190; ++n) {
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
            QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        _display = QStringLiteral(":%1").arg(n);
        _xvfb.start(QStringLiteral("Xvfb"),
                    {_display, QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("%1x%2x24").arg(width).arg(height), QStringLiteral("-nolisten"),
                     QStringLiteral("tcp")});
        if (!_xvfb.waitForStarted(5000)) continue;
        QElapsedTimer t;
        t.start();
        // A started process does not yet accept clients; its socket file shows that it listens.
        // The wait also stops when the server exits, and the next number is tried.
        while (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
               t.elapsed() < 10'000 && _xvfb.state() == QProcess::Running)
            pause(50);
        if (_xvfb.state() == QProcess::Running) return;
    }
    _display.clear();
}

XSession::~XSession() {
    if (_xvfb.state() == QProcess::NotRunning) return;
    // Asking first lets the server remove its socket and lock file, which would make a later
    // constructor pass over this number.
    _xvfb.terminate();
    if (!_xvfb.waitForFinished(5000)) _xvfb.kill();
    _xvfb.waitForFinished(2000);
}

bool XSession::running() const { return _xvfb.state() == QProcess::Running; }

QString XSession::xdo(const QStringList &args, int timeoutMs) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), _display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    // A program that cannot be started also ends up here. The exit code is not read, so a search
    // without a match is just an empty string.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString XSession::newWindow(const QString &title, const QStringList &known, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const QString found = xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                   QStringLiteral("--name"), title});
        // xdotool prints one window id a line, compared as text: with "101" in known, the output
        // "101", "205" returns "205".
        for (const QString &w : found.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (!known.contains(w)) return w;
        pause(200);
    }
    return {};
}

void XSession::click(const QString &window, int x, int y) const {
    xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
         QString::number(y)});
    pause(150);
    xdo({QStringLiteral("click"), QStringLiteral("1")});
    pause(150);
}

void XSession::type(const QString &text) const {
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text});
}

void XSession::key(const QString &keys) const { xdo({QStringLiteral("key"), keys}); }

QImage XSession::screenshot() const {
    QProcess p;
    p.start(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent"),
                                    QStringLiteral("-display"), _display});
    if (!p.waitForFinished(15'000)) return {};
    return fromXwd(p.readAllStandardOutput());
}

double difference(const QImage &a, const QImage &b, const QRect &rect) {
    if (a.isNull() || b.isNull() || a.size() != b.size()) return 1.0;
    // Clipping keeps pixel() inside both images. Three unequal pixels in a 10 by 10 area give
    // 0.03; an area wholly outside gives 0.0.
    const QRect r = rect.intersected(a.rect());
    qint64 differing = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++differing;
    return r.isEmpty() ? 0.0 : double(differing) / double(r.width() * r.height());
}

} // namespace e2e
