/*
 * Turns the stored JSON text back into the list of drafts, giving an empty list for malformed
 * text.
 */
#include "app/stores/drafts.h"

#include "kit/value.h"

namespace sarn {

std::vector<std::pair<QString, QString>> Drafts::readStored(const std::string &json) {
    std::vector<std::pair<QString, QString>> loaded;
    const kit::Value v = kit::Value::parse(json, nullptr, false);
    if (!v.is_object()) return loaded;
    // From {"u:7": "hi", "u:8": "", "u:9": 3} only the pair "u:7", "hi" is kept.
    for (const auto &[k, text] : v.items()) {
        if (!text.is_string() || text.get<std::string>().empty()) continue;
        loaded.emplace_back(QString::fromStdString(k),
                            QString::fromStdString(text.get<std::string>()));
    }
    return loaded;
}

} // namespace sarn
