#pragma once

#include <QString>

#include <map>
#include <optional>

namespace sarn {

// The body of a translation custom message:
// {"type": "translation", "origin": <server message id>, "source": <code or null>,
//  "translations": {<code>: <text>, ...}}.
struct TranslationPayload {
    QString origin;
    std::optional<QString> source;
    std::map<QString, QString> translations;

    // The payload in a custom message's data text, or none when the text is no such payload.
    // Translation values of another JSON kind are kept in their text form.
    static std::optional<TranslationPayload> tryParse(const QString &data);
    bool operator==(const TranslationPayload &) const = default;
};

} // namespace sarn
