#pragma once

#include <QString>

#include <vector>

namespace sarn {

// One interface and message language, shown under its own name.
struct LanguageLabel {
    QString code;
    QString label;
};

// The five languages in their fixed order: zh, en, th, my, nl. The labels are each language's
// own name and are never translated.
const std::vector<LanguageLabel> &languageLabels();

} // namespace sarn
