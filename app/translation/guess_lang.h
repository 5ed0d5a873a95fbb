#pragma once

#include <QString>

#include <optional>

namespace sarn {

// The language of `text` ("zh", "en", "th", "my" or "nl") as its script and common words
// suggest, or none. Burmese beats Thai beats Chinese; a Latin text is Dutch or English by the
// count of common words of each, and a tie (zero included) gives no guess.
std::optional<QString> guessLang(const QString &text);

// Whether a message needs translating for a reader of `readerLang`. A known `source` decides
// alone; a text with no letter of a known script (digits, emoji, punctuation) never needs it;
// a text whose language cannot be guessed always does.
bool needsTranslation(const QString &text, const std::optional<QString> &source,
                      const QString &readerLang);
// The same for the signed-in reader (`ImService::lang`).
bool needsTranslation(const QString &text, const std::optional<QString> &source = std::nullopt);

} // namespace sarn
