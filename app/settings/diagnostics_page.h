#pragma once

#include "app/session/connection_probe.h"
#include "kit/task.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QPushButton;

namespace sarn {

class LinkText;

// Checks step by step whether this computer reaches the service's servers, and copies a report
// of the checks and the sign-in history. The probe's steps join the diagnostics log once a run
// has ended, also when the screen was closed meanwhile.
class DiagnosticsPage : public QWidget {
    Q_OBJECT
public:
    // The time limit of each network step of a run, in milliseconds.
    static constexpr std::int64_t kStepTimeoutMs = 8000;
    // Events of the log shown under the steps, newest first.
    static constexpr int kShownEvents = 20;
    // The diagnostics text: small monospaced type, its lines 1.5 times its size apart.
    static constexpr int kTextPx = 12;
    static constexpr double kTextLineHeight = 1.5;

    explicit DiagnosticsPage(QWidget *parent = nullptr);

    // One probe run; the run button's action.
    static kit::Task<> _run(QPointer<DiagnosticsPage> self);
    // Puts the report on the clipboard; the copy button's action.
    static kit::Task<> _copy(QPointer<DiagnosticsPage> self);

    const std::vector<ProbeStep> &steps() const { return _steps; }
    bool running() const { return _running; }
    bool copied() const { return _copied; }
    // "<version> (<build>)", "?" until it is known.
    const QString &version() const { return _version; }
    // The lines of the text block, as shown.
    QStringList lines() const;

private:
    static kit::Task<> readVersion(QPointer<DiagnosticsPage> self);
    void rebuild();

    std::vector<ProbeStep> _steps;
    bool _running = false;
    bool _copied = false;
    QString _version = QStringLiteral("?");
    QPushButton *_runButton;
    QPushButton *_copyButton;
    LinkText *_text;
};

} // namespace sarn
