#pragma once

#include "app/translation/trans_prefs.h"
#include "kit/task.h"

#include <QString>

class QWidget;

namespace sarn {

// "双语", "只看译文" or "只看原文", in the interface language.
QString transModeLabel(TransMode mode);

// The bottom sheet "译文显示方式": the three display modes with their descriptions, a check on
// the current one. A tap stores the mode through TransPrefs and closes the sheet; the sheet
// follows TransPrefs while it is open. Ends when the sheet is closed.
kit::Task<> showTransModeSheet(QWidget *context);

} // namespace sarn
