#pragma once

#include "kit/task.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace sarn {

class Spinner;

// Where the user accepts or refuses that the text they send is machine-translated. After a
// sign-in the screen has no way back and, once the decision is known, shows the signed-in home
// in its own place; opened from the settings it has a back arrow and closes once the decision
// is stored. It never shows which decision is stored now.
class AiConsentPage : public QWidget {
    Q_OBJECT
public:
    explicit AiConsentPage(bool afterSignIn, QWidget *parent = nullptr);
    ~AiConsentPage() override;

    bool afterSignIn() const { return _afterSignIn; }
    bool loading() const { return _loading; }
    bool saving() const { return _saving; }
    bool done() const { return _done; }
    const std::optional<QString> &error() const { return _error; }

    // (Re)loads the consent; the "重试" button's action.
    void load();
    // Stores the decision: true accepts, false refuses.
    void save(bool accepted);

private:
    static kit::Task<> _load(QPointer<AiConsentPage> self);
    static kit::Task<> _save(QPointer<AiConsentPage> self, bool accepted);
    void rebuild();

    bool _afterSignIn;
    bool _loading = true;
    bool _saving = false;
    bool _done = false;
    std::optional<QString> _error;

    QStackedLayout *_views;
    QWidget *_consent;
    QStackedLayout *_body;
    QWidget *_wait;
    QWidget *_content;
    QLabel *_notice;
    QLabel *_errorLabel;
    QPushButton *_accept;
    QPushButton *_decline;
    QPushButton *_retry;
    QWidget *_home = nullptr;
    QMetaObject::Connection _listener;
};

} // namespace sarn
