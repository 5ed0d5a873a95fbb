#pragma once

#include "kit/ui/app_lifecycle.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kit {
class Navigator;
}

namespace sarn {

// The root view: the app shell keyed by the interface language, with the root navigator whose
// first screen is the splash, and the reactions to the app entering and leaving the foreground.
// Fills the screen table (home, sign-in, password change) with this app's screens. The app shell
// does it before its first screen; tests of single screens do it themselves.
void installScreens();

class App : public QWidget {
    Q_OBJECT
public:
    // `firstPage` makes the navigator's first screen; the splash by default.
    explicit App(std::function<QWidget *()> firstPage = {}, QWidget *parent = nullptr);
    ~App() override;

    static constexpr char kTitle[] = "Sarn Me";

    kit::Navigator *navigator() const { return _nav; }
    // The interface language the current screen tree was built for.
    const QString &key() const { return _key; }
    const std::optional<std::int64_t> &pausedAt() const { return _pausedAt; }
    kit::LifecycleState lifecycle() const { return _state; }

    void didChangeAppLifecycleState(kit::LifecycleState state);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();

    std::function<QWidget *()> _firstPage;
    kit::Navigator *_nav = nullptr;
    QString _key;
    std::optional<std::int64_t> _pausedAt;
    kit::LifecycleState _state = kit::LifecycleState::resumed;
    std::unique_ptr<kit::AppLifecycle> _lifecycle;
    QMetaObject::Connection _l10n;
};

} // namespace sarn
