/*
 * Runs a connection check, shows its steps as they finish and copies a report for support. Each
 * button launches a coroutine that holds the page through a QPointer, because the page can be
 * closed while the work is still going on. The coroutines change the page's fields and then call
 * rebuild(), which derives the captions, the button state and the text from them. Finished steps
 * are also recorded in the shared diagnostics log, which feeds both the text block and the report.
 */
#include "app/settings/diagnostics_page.h"

#include "app/l10n/l10n.h"
#include "app/session/auth_diag.h"
#include "app/settings/settings_parts.h"
#include "app/ui/link_text.h"
#include "app/ui/theme.h"
#include "app/settings/version_line.h"
#include "kit/ui/guard.h"
#include "kit/ui/plain_label.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sarn {

DiagnosticsPage::DiagnosticsPage(QWidget *parent) : QWidget(parent) {
    QVBoxLayout *col =
        scrollingPage(this, QStringLiteral("DiagnosticsPage"), tl(QStringLiteral("连接诊断")));
    // The widgets below are created as children of the widget that holds the column, not of the
    // page itself.
    QWidget *body = col->parentWidget();
    col->setContentsMargins(16, 12, 16, 16);
    col->setSpacing(12);
    auto *note = new kit::PlainLabel(
        tl(QStringLiteral("检查本机到服务器各环节是否通畅，不含账号和消息内容。")), body);
    note->setObjectName(QStringLiteral("DiagnosticsNote"));
    note->setWordWrap(true);
    note->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12.5px;").arg(colors::textSecondary.name()));
    col->addWidget(note);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    const QString outlined =
        QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px; padding: 8px 14px;"
                       " color: %1; background: white; }"
                       " QPushButton:disabled { color: %2; border-color: %3; }")
            .arg(colors::brand.name(), colors::textSecondary.name(), colors::divider.name());
    // Created without a caption, like the copy button; rebuild() sets both, since they change with
    // the state.
    _runButton = new QPushButton(body);
    _runButton->setObjectName(QStringLiteral("DiagnosticsRun"));
    _runButton->setStyleSheet(outlined);
    connect(_runButton, &QPushButton::clicked, this,
            [this] { kit::launch(_run(this), "connection probe"); });
    _copyButton = new QPushButton(body);
    _copyButton->setObjectName(QStringLiteral("DiagnosticsCopy"));
    _copyButton->setStyleSheet(outlined);
    connect(_copyButton, &QPushButton::clicked, this,
            [this] { kit::launch(_copy(this), "diagnostics copy"); });
    buttons->addWidget(_runButton);
    buttons->addWidget(_copyButton);
    buttons->addStretch(1);
    col->addLayout(buttons);

    _text = LinkText::plain(QString(), kTextPx, kTextLineHeight, colors::text, body);
    _text->setObjectName(QStringLiteral("DiagnosticsText"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(kTextPx);
    _text->setFont(mono);
    col->addWidget(_text);
    col->addStretch(1);

    // Has to come after both buttons and the text exist, as rebuild() uses all three.
    rebuild();
    kit::launch(readVersion(this), "version information");
}

kit::Task<> DiagnosticsPage::readVersion(QPointer<DiagnosticsPage> self) {
    auto read = readVersionLine();
    std::optional<QString> line = co_await std::move(read);
    KIT_GUARD(self);
    if (!line) co_return;
    // No rebuild() is needed: the version appears only in the copied report, not on the page. If
    // nothing could be read, it stays "?".
    self->_version = *line;
}

// The steps of the current or last run come first, then a blank line, then the log from its newest
// event back. With 3 steps and 25 events that is 3 + 1 + 20 = 24 lines; without steps the blank
// line is left out too.
QStringList DiagnosticsPage::lines() const {
    QStringList out;
    for (const ProbeStep &s : _steps)
        out << s.line();
    if (!_steps.empty()) out << QString();
    const auto &events = AuthDiag::I().events();
    int shown = 0;
    for (auto it = events.rbegin(); it != events.rend() && shown < kShownEvents; ++it, ++shown)
        out << it->line();
    return out;
}

// Brings the widgets in line with the fields; call it after changing `_running`, `_copied` or
// `_steps`. The run button is disabled during a run.
void DiagnosticsPage::rebuild() {
    _runButton->setText(_running ? tl(QStringLiteral("检测中…")) : tl(QStringLiteral("开始检测")));
    _runButton->setEnabled(!_running);
    _copyButton->setText(_copied ? tl(QStringLiteral("已复制"))
                                 : tl(QStringLiteral("复制诊断信息")));
    _text->setPlainText(lines().join(QChar('\n')));
}

kit::Task<> DiagnosticsPage::_run(QPointer<DiagnosticsPage> self) {
    // Also covers calls that do not come from the button: a second run while one is going on ends
    // here without touching the first one's steps.
    if (!self || self->_running) co_return;
    self->_running = true;
    self->_steps.clear();
    // Copying again is offered once a new run starts, since the report copied before does not
    // contain it.
    self->_copied = false;
    self->rebuild();
    // Lives in the coroutine's frame and so outlasts the wait for its run below.
    ConnectionProbe probe(kStepTimeoutMs);
    auto run = probe.run([self](const ProbeStep &step) {
        // Steps can still arrive after the page was closed; they are then only skipped for
        // display, as the full list comes back from the run itself.
        if (!self) return;
        self->_steps.push_back(step);
        self->rebuild();
    });
    const std::vector<ProbeStep> steps = co_await std::move(run);
    // The run goes into the log even when the screen was closed meanwhile.
    for (const ProbeStep &s : steps)
        AuthDiag::I().record(QStringLiteral("probe.") + s.name, s.result,
                             {.category = s.detail, .ms = s.ms});
    // The page is needed again only from here on, so its check stands after the recording. The
    // last rebuild() enables the button and lists the events just recorded.
    KIT_GUARD(self);
    self->_running = false;
    self->rebuild();
}

kit::Task<> DiagnosticsPage::_copy(QPointer<DiagnosticsPage> self) {
    if (!self) co_return;
    // Built at the moment of the click, so it carries the log as it is then, and "?" as the
    // version if that has not been read yet.
    const QString report = AuthDiag::I().report(self->_version);
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) co_return;
    clipboard->setText(report);
    // A clipboard that did not take the text leaves the button as it was.
    if (clipboard->text() != report) co_return;
    self->_copied = true;
    self->rebuild();
}

} // namespace sarn
