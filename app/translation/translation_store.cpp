/*
 * Keeps payloads in one map keyed by origin, which add fills and both lookups search without
 * changing it.
 */
#include "app/translation/translation_store.h"

namespace sarn {

void TranslationStore::add(TranslationPayload payload) {
    // The key is a copy of its own, so moving it into the map leaves the stored payload's origin
    // intact.
    QString origin = payload.origin;
    _byOrigin.insert_or_assign(std::move(origin), std::move(payload));
}

std::optional<QString> TranslationStore::sourceOf(const QString &serverMsgID) const {
    const auto it = _byOrigin.find(serverMsgID);
    if (it == _byOrigin.end()) return std::nullopt;
    return it->second.source;
}

std::optional<QString> TranslationStore::textFor(const QString &serverMsgID,
                                                 const QString &lang) const {
    const auto it = _byOrigin.find(serverMsgID);
    if (it == _byOrigin.end()) return std::nullopt;
    const TranslationPayload &p = it->second;
    // With source "en", asking for "en" gives none even if the translations hold an "en" text.
    if (p.source && *p.source == lang) return std::nullopt;
    const auto t = p.translations.find(lang);
    if (t == p.translations.end()) return std::nullopt;
    return t->second;
}

} // namespace sarn
