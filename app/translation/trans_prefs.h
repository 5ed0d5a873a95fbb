#pragma once

#include "kit/change_notifier.h"
#include "kit/task.h"

#include <QString>

#include <optional>

namespace sarn {

// How a translated message shows: original and translation, translation only, original only.
enum class TransMode { both, translated, original };

// "both", "translated" or "original": the stored form.
QString nameOf(TransMode mode);
// "TransMode.both", …
QString toString(TransMode mode);
std::optional<TransMode> transModeNamed(const QString &name);

// The reader's display mode for translated messages, kept under "trans_mode".
class TransPrefs : public kit::ChangeNotifier {
    Q_OBJECT
public:
    static constexpr const char *kKey = "trans_mode";

    static TransPrefs &I();

    // Reads the stored mode once at start; an unknown value or a failing store keeps `both`.
    kit::Task<> init();
    // Takes `mode` at once and notifies, then stores it; a failing store is ignored (the mode
    // holds for this run).
    kit::Task<> set(TransMode mode);

    TransMode mode() const { return _mode; }

private:
    TransMode _mode = TransMode::both;
};

} // namespace sarn
