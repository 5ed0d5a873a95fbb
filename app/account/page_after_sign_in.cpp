#include "app/account/page_after_sign_in.h"

#include "app/account/ai_consent_page.h"
#include "app/navigation.h"
#include "app/translation/ai_consent.h"

namespace sarn {

kit::Task<QWidget *> pageAfterSignIn() {
    bool decided = false;
    try {
        auto load = AiConsent::I().load();
        co_await std::move(load);
        decided = AiConsent::I().decided();
    } catch (...) {
        // The consent screen loads again and shows the failure itself.
        decided = false;
    }
    if (decided) co_return screens().home();
    co_return new AiConsentPage(true);
}

} // namespace sarn
