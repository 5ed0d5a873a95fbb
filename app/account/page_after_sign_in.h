#pragma once

#include "kit/task.h"

#include <QPointer>
#include <QWidget>

namespace sarn {

// The screen after a sign-in or restore: the home when the user has decided on AI translation,
// else the consent screen (also when loading the decision fails). Never fails.
kit::Task<QWidget *> pageAfterSignIn();

// Asks the signed-in user whether messages may be translated by AI; then goes to the home.
class AiConsentPage : public QWidget {
    Q_OBJECT
public:
    explicit AiConsentPage(QWidget *parent = nullptr);
    void choose(bool accepted);

private:
    static kit::Task<> _choose(QPointer<AiConsentPage> self, bool accepted);
    bool _busy = false;
};

} // namespace sarn
