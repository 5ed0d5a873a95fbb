#pragma once

#include "kit/task.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace sarn {

class TapRow;

// The account and app settings: consent, interface language, message sound, translation
// display, desktop settings, password, connection diagnostics, account deletion, version, the
// admin console for administrators, the web pages and sign-out. It keeps no state: every value
// comes from the services, and the rows follow them as they notify.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget *parent = nullptr);

    // The interface-language sheet; a new choice switches the app's language, which rebuilds
    // the app through the splash.
    kit::Task<> _pickLanguage(QWidget *context);
    // Asks, then signs out and shows the sign-in screen alone.
    kit::Task<> _logout(QWidget *context);
    // Asks with the current password, then has the side server delete the account and signs
    // out; a refusal shows its text.
    kit::Task<> _deleteAccount(QWidget *context);
    // Opens the admin console in the browser, signed on with a one-time code when one is had.
    kit::Task<> _openAdmin();

    // "<version> (<build>)" once the version is known; none before and when it is unreadable.
    const std::optional<QString> &versionText() const { return _version; }

private:
    static kit::Task<> readVersion(QPointer<SettingsPage> self);
    void rebuild();
    void showSnack(const QString &text);

    std::optional<QString> _version;
    QLabel *_languageValue = nullptr;
    QLabel *_soundValue = nullptr;
    QLabel *_transValue = nullptr;
    QLabel *_versionValue = nullptr;
    QLabel *_adminValue = nullptr;
    QWidget *_adminGroup = nullptr;
};

// Ends the signed-in screens after a sign-out: the sign-in screen becomes the only route of the
// app's top-level navigator, whatever was open above or inside it (`from` only serves when no
// top-level navigator exists).
void showSignInAlone(QWidget *from);

// The label of an interface-language choice: "跟随系统" for "system", else the language's own
// name.
QString interfaceLanguageLabel(const QString &pref);

} // namespace sarn
