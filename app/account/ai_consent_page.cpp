/*
 * Asks whether text the user sends may go to AI translation, and puts the answer into the shared
 * AiConsent object. load() and save() set a flag, redraw and launch a coroutine; the coroutine
 * waits for AiConsent, checks that the page still exists, updates the flags and redraws. rebuild()
 * is the one place that turns _loading, _saving, _done, _error and the consent data into what is
 * visible, and it also runs as a listener on AiConsent. The outer stack switches between the
 * question and the home page, the inner one between the spinner and the question's content.
 */
#include "app/account/ai_consent_page.h"

#include "app/account/form_parts.h"
#include "app/config.h"
#include "app/navigation.h"
#include "app/l10n/l10n.h"
#include "app/translation/ai_consent.h"
#include "app/ui/app_bar.h"
#include "app/ui/icons.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/ui/page_frame.h"
#include "kit/ui/guard.h"
#include "kit/ui/navigator.h"
#include "kit/ui/plain_label.h"
#include "platform/launcher.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace sarn {

namespace {

constexpr int kIconSize = 52;

// Builds a word-wrapped label owned by `parent`. The caller adds it to a layout, so the same
// helper serves the fixed texts and the two labels that rebuild() fills later.
QLabel *paragraph(const QString &text, const QString &objectName, const QString &style,
                  QWidget *parent) {
    auto *l = new kit::PlainLabel(text, parent);
    l->setObjectName(objectName);
    l->setWordWrap(true);
    l->setStyleSheet(style);
    return l;
}

} // namespace

AiConsentPage::AiConsentPage(bool afterSignIn, QWidget *parent)
    : QWidget(parent), _afterSignIn(afterSignIn) {
    paintPage(this, QStringLiteral("AiConsentPage"), colors::pageBackground);
    _views = new QStackedLayout(this);

    _consent = new QWidget(this);
    auto *outer = new QVBoxLayout(_consent);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // After a sign-in the bar is built without its back arrow, so the user leaves by answering.
    // The layout belongs to _consent, so adding the bar moves it there from `this`.
    outer->addWidget(new AppBar(tl(QStringLiteral("AI 翻译授权")), !afterSignIn, this));
    auto *bodyHolder = new QWidget(_consent);
    // A second stack below the bar, so that the title stays in place while the spinner and the
    // content take turns.
    _body = new QStackedLayout(bodyHolder);
    outer->addWidget(bodyHolder, 1);

    _wait = new QWidget(bodyHolder);
    _wait->setObjectName(QStringLiteral("ConsentLoading"));
    auto *waitCol = new QVBoxLayout(_wait);
    waitCol->addWidget(new Spinner(36, colors::brand, _wait), 0, Qt::AlignCenter);
    _body->addWidget(_wait);

    auto *scroll = new QScrollArea(bodyHolder);
    _content = scroll;
    // The column's layout is returned, and its parentWidget() is the widget that the controls
    // below need as parent.
    QVBoxLayout *col = centredColumn(scroll, 520, QStringLiteral("ConsentColumn"));
    QWidget *column = col->parentWidget();
    auto *mark = new kit::PlainLabel(column);
    mark->setObjectName(QStringLiteral("ConsentIcon"));
    mark->setPixmap(iconPixmap(IconKind::translate, kIconSize, colors::brand, devicePixelRatioF()));
    mark->setFixedSize(kIconSize, kIconSize);
    col->addWidget(mark);
    col->addWidget(paragraph(
        tl(QStringLiteral("由你选择是否使用 AI 翻译")), QStringLiteral("ConsentTitle"),
        QStringLiteral("font-size: 18px; font-weight: 600; color: %1;").arg(colors::text.name()),
        column));
    const QString body = QStringLiteral("font-size: 14.5px; color: %1;").arg(colors::text.name());
    // Starts empty because the text names the providers, which rebuild() reads from AiConsent each
    // time it runs.
    _notice = paragraph(QString(), QStringLiteral("ConsentNotice"), body, column);
    col->addWidget(_notice);
    col->addWidget(
        paragraph(tl(QStringLiteral(
                      "你可以拒绝并继续聊天。拒绝后，你发送的文本不会提交给 AI，收到的消息只显示原"
                      "文。你可随时在设置中更改；撤回授权不会撤回此前已经完成的处理。")),
                  QStringLiteral("ConsentRefusal"), body, column));
    auto *privacy = formButton(ButtonKind::link, tl(QStringLiteral("隐私政策")),
                               QStringLiteral("ConsentPrivacy"), column);
    // The added rule comes after the button's own one and wins at equal specificity: of the 8px
    // side padding only the right one stays, which lines the link up with the left edge of the
    // paragraphs.
    privacy->setStyleSheet(privacy->styleSheet() +
                           QStringLiteral(" QPushButton { padding-left: 0; }"));
    connect(privacy, &QPushButton::clicked, this,
            [] { platform::Launcher::I().openUrl(QUrl(Config::privacyUrl())); });
    col->addWidget(privacy, 0, Qt::AlignLeft);
    _errorLabel = paragraph(
        QString(), QStringLiteral("ConsentError"),
        QStringLiteral("font-size: 12.5px; color: %1;").arg(colors::textSecondary.name()), column);
    col->addWidget(_errorLabel);
    _accept = formButton(ButtonKind::filled, tl(QStringLiteral("同意并启用 AI 翻译")),
                         QStringLiteral("ConsentAccept"), column);
    connect(_accept, &QPushButton::clicked, this, [this] { save(true); });
    col->addWidget(_accept);
    _decline = formButton(ButtonKind::outlined, tl(QStringLiteral("不使用 AI 翻译，继续聊天")),
                          QStringLiteral("ConsentDecline"), column);
    connect(_decline, &QPushButton::clicked, this, [this] { save(false); });
    col->addWidget(_decline);
    _retry = formButton(ButtonKind::text, tl(QStringLiteral("重试")),
                        QStringLiteral("ConsentRetry"), column);
    _retry->setStyleSheet(_retry->styleSheet() +
                          QStringLiteral(" QPushButton { padding-left: 0; }"));
    connect(_retry, &QPushButton::clicked, this, [this] { load(); });
    col->addWidget(_retry, 0, Qt::AlignLeft);
    _body->addWidget(_content);
    _views->addWidget(_consent);

    // Subscribed only after the widgets exist, since rebuild() uses nearly all of them. The same
    // holds for load(), which redraws at once.
    _listener = AiConsent::I().addListener([this] { rebuild(); }, this);
    load();
}

// Cut here, while the members are still alive. QObject's own destructor would come too late, and a
// change of consent in between could call rebuild() on a page already half destroyed.
AiConsentPage::~AiConsentPage() { QObject::disconnect(_listener); }

void AiConsentPage::load() {
    _loading = true;
    _error.reset();
    // Redrawn before the coroutine starts, so the spinner replaces the content and its buttons,
    // and the old error is gone during the wait.
    rebuild();
    kit::launch(_load(QPointer(this)), "consent load");
}

// Static, with the page held through a QPointer, because the page can be closed while the load is
// pending; the pointer then turns null instead of dangling.
kit::Task<> AiConsentPage::_load(QPointer<AiConsentPage> self) {
    bool failed = false;
    try {
        auto t = AiConsent::I().load();
        co_await std::move(t);
    } catch (...) {
        failed = true;
    }
    // Everything below goes through `self`, so this check has to follow the wait directly. The
    // handler above only records the failure, which lets both outcomes share the check and the
    // clearing of _loading.
    KIT_GUARD(self);
    self->_loading = false;
    // A failed load keeps the page up with an error. After a successful one, a user who has just
    // signed in and has decided before goes straight to the home page. Opened from the settings,
    // _done stays false and the question remains, so that the decision can be changed.
    if (failed)
        self->_error = tl(QStringLiteral("无法读取翻译授权，请重试"));
    else
        self->_done = self->_afterSignIn && AiConsent::I().decided();
    self->rebuild();
}

void AiConsentPage::save(bool accepted) {
    // The first click counts: accepting and then quickly declining stores only the acceptance, as
    // the second call returns here.
    if (_saving) return;
    _saving = true;
    _error.reset();
    rebuild();
    kit::launch(_save(QPointer(this), accepted), "consent save");
}

kit::Task<> AiConsentPage::_save(QPointer<AiConsentPage> self, bool accepted) {
    bool failed = false;
    try {
        auto t = AiConsent::I().save(accepted);
        co_await std::move(t);
    } catch (...) {
        failed = true;
    }
    KIT_GUARD(self);
    self->_saving = false;
    // The page stays open and, with _saving already false, the buttons work again for another try.
    if (failed) {
        self->_error = tl(QStringLiteral("授权未保存，请重试"));
        self->rebuild();
        co_return;
    }
    // After a sign-in this page is not popped; _done makes rebuild() show the home page inside it.
    if (self->_afterSignIn) {
        self->_done = true;
        self->rebuild();
        co_return;
    }
    self->rebuild();
    // pop() removes the top route, so it is called only when that is this page; otherwise it would
    // close a page opened above it. If this page is not on top, it stays, with its buttons usable
    // again.
    if (auto *nav = kit::Navigator::of(self.data()); nav && nav->top() == self.data()) nav->pop();
}

void AiConsentPage::rebuild() {
    // Once done, the question is no longer updated. The home page is created on first need and
    // kept in _home, so later calls from the listener show the same one instead of building
    // another.
    if (_done) {
        if (!_home) {
            _home = screens().home();
            _views->addWidget(_home);
        }
        _views->setCurrentWidget(_home);
        return;
    }
    const AiConsent &consent = AiConsent::I();
    // _loading is tested first and hides the whole content, also when the listener redraws in the
    // middle of a load.
    _body->setCurrentWidget(_loading ? _wait : _content);
    // Two providers "A" and "B" are written as "A / B" in place of {0}. With an empty list the
    // sentence has a gap, but then the answer buttons are hidden.
    _notice->setText(
        tl(QStringLiteral("启用后，你发送的聊天文本会提交给 {0} 进行机器翻译，文本可能包含个"
                          "人信息。图片、文件和通话音视频不会用于此翻译。"),
           {consent.providers().join(QStringLiteral(" / ")).toStdString()}));
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    // A decision is asked for only about terms that name who translates: without a disclosed
    // provider the screen offers to load again instead.
    const bool offered = !consent.version().isEmpty() && !consent.providers().isEmpty();
    // Either the two answers or the retry button is visible, not both. A missing version alone is
    // enough to withhold the answers.
    _accept->setVisible(offered);
    _decline->setVisible(offered);
    _retry->setVisible(!offered);
    for (QPushButton *b : {_accept, _decline, _retry})
        b->setEnabled(!_saving);
}

} // namespace sarn
