#pragma once

#include "app/translation/translation_payload.h"

#include <QString>

#include <map>
#include <optional>

namespace sarn {

// Translations received as custom messages, by the server id of the translated message. It
// lives as long as the IM session service and is not emptied at sign-out: server message ids
// do not repeat across users.
class TranslationStore {
public:
    // A later payload for the same origin replaces the earlier one whole.
    void add(TranslationPayload payload);
    // The recorded language of the original, or none.
    std::optional<QString> sourceOf(const QString &serverMsgID) const;
    // The translation into `lang`, or none; also none when the original already is in `lang`.
    std::optional<QString> textFor(const QString &serverMsgID, const QString &lang) const;

    std::size_t size() const { return _byOrigin.size(); }

private:
    std::map<QString, TranslationPayload> _byOrigin;
};

} // namespace sarn
