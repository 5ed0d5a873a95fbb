#pragma once

#include "kit/task.h"
#include "kit/ui/navigator.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLineEdit;
class QPushButton;

namespace sarn {

class AppBar;
class ErrorLine;

// Replaces the signed-in user's password through the side server. Forced, the page is the one
// after a first sign-in with a temporary password: it has no way back and refuses to be popped
// by the user until the change succeeded. The side server enforces the change on its own; this
// page only keeps the user on it. Passwords are sent exactly as typed.
class ChangePasswordPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinLength = 8;

    explicit ChangePasswordPage(bool forced, QWidget *parent = nullptr);

    // Pushes a new page on `nav` with a route that refuses the user's pop while the page is
    // forced; ends when the page closes.
    static kit::Task<kit::Value> push(kit::Navigator *nav, bool forced);

    // The text of the first rule broken by the new password, or none. Lengths count UTF-16
    // code units; only the ASCII digits 0-9 count as digits.
    static std::optional<QString> validateNew(const QString &current, const QString &newPassword,
                                              const QString &repeated);

    bool forced() const { return _forced; }
    bool busy() const { return _busy; }
    const std::optional<QString> &error() const { return _error; }
    // Whether the route may be popped: always, unless forced and not yet changed.
    bool mayLeave() const { return !_forced || _changed; }

    // The button's action.
    void submit();

private:
    static kit::Task<> _submit(QPointer<ChangePasswordPage> self, QString current,
                               QString newPassword);
    void rebuild();
    // Pops this page, as soon as it is the top route.
    void leave();

    bool _forced;
    QLineEdit *_current;
    QLineEdit *_new;
    QLineEdit *_repeated;
    ErrorLine *_errorLine;
    QPushButton *_button;
    bool _busy = false;
    bool _changed = false;
    std::optional<QString> _error;
};

} // namespace sarn
