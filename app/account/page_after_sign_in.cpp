#include "app/account/page_after_sign_in.h"

#include "app/l10n/l10n.h"
#include "app/home/home_page.h"
#include "app/translation/ai_consent.h"
#include "kit/ui/guard.h"
#include "kit/ui/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sarn {

kit::Task<QWidget *> pageAfterSignIn() {
    bool decided = false;
    try {
        auto load = AiConsent::I().load();
        co_await std::move(load);
        decided = AiConsent::I().decided();
    } catch (...) {
        decided = false;
    }
    if (decided) co_return new DesktopHome();
    co_return new AiConsentPage();
}

AiConsentPage::AiConsentPage(QWidget *parent) : QWidget(parent) {
    setObjectName("AiConsentPage");
    auto *col = new QVBoxLayout(this);
    col->addStretch();
    auto *title = new QLabel(tl("AI 翻译"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
    col->addWidget(title);
    auto *text = new QLabel(tl("允许使用 AI 翻译你收到的消息吗？"), this);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    col->addWidget(text);
    auto *row = new QHBoxLayout();
    auto *no = new QPushButton(tl("不允许"), this);
    no->setObjectName("ConsentDecline");
    auto *yes = new QPushButton(tl("允许"), this);
    yes->setObjectName("ConsentAccept");
    row->addStretch();
    row->addWidget(no);
    row->addWidget(yes);
    row->addStretch();
    col->addLayout(row);
    col->addStretch();
    connect(no, &QPushButton::clicked, this, [this] { choose(false); });
    connect(yes, &QPushButton::clicked, this, [this] { choose(true); });
}

void AiConsentPage::choose(bool accepted) {
    if (_busy) return;
    _busy = true;
    _choose(QPointer<AiConsentPage>(this), accepted);
}

kit::Task<> AiConsentPage::_choose(QPointer<AiConsentPage> self, bool accepted) {
    try {
        auto save = AiConsent::I().save(accepted);
        co_await std::move(save);
    } catch (...) {
        // The decision is asked again at the next sign-in.
    }
    KIT_GUARD(self);
    self->_busy = false;
    if (auto *nav = kit::Navigator::of(self.data()))
        kit::launch(nav->replace(new DesktopHome()), "home");
}

} // namespace sarn
