#pragma once

// A virtual X display with the program's windows on it, driven as a person would: keys and
// clicks through the X server (xdotool), pictures of the screen (xwd).

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace e2e {

class XSession {
public:
    // Starts Xvfb on a free display number with a screen of the given size.
    XSession(int width, int height);
    ~XSession();

    bool running() const;
    QString display() const { return _display; }

    // Runs xdotool with `args`; its standard output, trimmed.
    QString xdo(const QStringList &args, int timeoutMs = 10'000) const;
    // A visible window named `title` that is none of `known`, waiting up to `timeoutMs`.
    // (Windows are told apart this way: without a window manager their process is not named.)
    QString newWindow(const QString &title, const QStringList &known, int timeoutMs);
    void click(const QString &window, int x, int y) const;
    void type(const QString &text) const;
    void key(const QString &keys) const;

    // The whole screen.
    QImage screenshot() const;

private:
    QProcess _xvfb;
    QString _display;
};

// How much two pictures differ inside `rect`: the share of pixels that are not equal.
double difference(const QImage &a, const QImage &b, const QRect &rect);

} // namespace e2e
