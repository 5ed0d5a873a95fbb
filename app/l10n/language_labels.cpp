/*
 * Supplies the languages a user can pick from as one constant list, built on the first call and
 * handed out by reference from then on.
 */
#include "app/l10n/language_labels.h"

namespace sarn {

const std::vector<LanguageLabel> &languageLabels() {
    static const std::vector<LanguageLabel> labels{
        {QStringLiteral("zh"), QStringLiteral("中文")},
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("th"), QStringLiteral("ไทย")},
        {QStringLiteral("my"), QStringLiteral("မြန်မာ")},
        {QStringLiteral("nl"), QStringLiteral("Nederlands")},
    };
    return labels;
}

} // namespace sarn
