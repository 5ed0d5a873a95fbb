#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>

namespace sarn {

// The placeholder of an empty list or screen: an icon tile, a title, an optional message and an
// optional action button, centred.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTile = 72;
    static constexpr int kIcon = 34;
    static constexpr int kButtonHeight = 42;

    // The button shows only when both `actionLabel` and `onAction` are given.
    EmptyState(QIcon icon, QString title, QString message = {}, QString actionLabel = {},
               std::function<void()> onAction = {}, bool compact = false,
               QWidget *parent = nullptr);
};

} // namespace sarn
