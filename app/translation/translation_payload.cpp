/*
 * Turns a custom message's data text into a payload: the required fields are checked first, then
 * the result is filled. A required field that is missing or of the wrong kind yields none, so
 * callers do not see a half-filled payload.
 */
#include "app/translation/translation_payload.h"

#include "kit/value.h"
#include "kit/json_read.h"

namespace sarn {

std::optional<TranslationPayload> TranslationPayload::tryParse(const QString &data) {
    const kit::Value v = kit::readJson(data.toStdString());
    if (v.is_discarded() || !v.is_object()) return std::nullopt;

    const auto type = v.find("type");
    if (type == v.end() || !type->is_string() || type->get<std::string>() != "translation")
        return std::nullopt;
    const auto origin = v.find("origin");
    if (origin == v.end() || !origin->is_string()) return std::nullopt;
    const auto translations = v.find("translations");
    if (translations == v.end() || !translations->is_object()) return std::nullopt;

    TranslationPayload p;
    p.origin = QString::fromStdString(origin->get<std::string>());
    // An absent and a null source both leave the field empty; a value of another kind, such as 5,
    // rejects the whole payload.
    if (const auto source = v.find("source"); source != v.end() && !source->is_null()) {
        if (!source->is_string()) return std::nullopt;
        p.source = QString::fromStdString(source->get<std::string>());
    }
    for (const auto &[lang, text] : translations->items())
        p.translations[QString::fromStdString(lang)] = QString::fromStdString(kit::textOf(text));
    return p;
}

} // namespace sarn
