// The conversation screen's translation of one message on request (the bubble's translate link).

#include "app/chat/chat_page.h"

#include "app/session/im_service.h"
#include "app/side_server/translator_api.h"
#include "app/translation/ai_consent.h"
#include "kit/ui/guard.h"

namespace sarn {

void ChatPage::_translate(const Message &message) {
    if (!AiConsent::I().enabled()) return;
    const std::string key = message.serverMsgID.value_or(std::string());
    if (auto it = _transState.find(key); it != _transState.end() && it->second == 1) return;
    if (key.empty()) {
        // The side server keeps translations by server message id: a message the server has not
        // numbered yet has nothing to ask for (the path would lose its id segment).
        _transState[key] = 3;
        rebuildList();
        return;
    }
    _transState[key] = 1;
    rebuildList();
    QString text;
    const std::int64_t type = message.contentType.value_or(0);
    if (type == 101 && message.textElem)
        text = QString::fromStdString(message.textElem->content.value_or(std::string()));
    else if (type == 114 && message.quoteElem)
        text = QString::fromStdString(message.quoteElem->text.value_or(std::string()));
    const auto &im = ImService::I();
    kit::launch(
        [](QPointer<ChatPage> self, std::string key, QString token, QString lang,
           QString text) -> kit::Task<> {
            auto fetching = TranslatorApi::fetchEx(token, lang, QString::fromStdString(key), text);
            const Translation got = co_await std::move(fetching);
            KIT_GUARD(self);
            if (got.text) {
                self->_translations[key] = *got.text;
                self->_transState.erase(key);
            } else {
                self->_transState[key] = got.unavailable ? 3 : 2;
            }
            self->rebuildList();
        }(QPointer<ChatPage>(this), key, im.imToken, im.lang, text),
        "translate");
}

} // namespace sarn
