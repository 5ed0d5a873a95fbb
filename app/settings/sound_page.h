#pragma once

#include "kit/task.h"

#include <QString>
#include <QWidget>

#include <vector>

namespace sarn {

class TapRow;

// The message sound picker: one row per sound with a check on the chosen one. A tap plays the
// sound and chooses it; the rows follow SoundPrefs.
class SoundPage : public QWidget {
    Q_OBJECT
public:
    explicit SoundPage(QWidget *parent = nullptr);

    // Plays `id` at once and, when it is not the chosen sound, chooses it.
    kit::Task<> tap(QString id);

private:
    void rebuild();

    std::vector<TapRow *> _rows;
};

} // namespace sarn
