#pragma once

#include "app/side_server/translator_api.h"
#include "kit/clock.h"
#include "kit/task.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;

namespace sarn {

class ErrorLine;
class FlowLayout;

// Asks the operator for an account: name, work e-mail, company or project with the organisation
// picked from a search, preferred language and an optional note. An administrator reviews the
// request; nothing is registered here and no sign-in is needed. Returns no result.
class RequestAccessPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNameMax = 40;
    static constexpr int kOrgMax = 80;
    static constexpr int kNoteMax = 300;
    // The organisation search starts once the trimmed text has this many UTF-16 code units...
    static constexpr int kSearchMinLength = 3;
    // ...and has rested this long, in milliseconds.
    static constexpr std::int64_t kSearchDelayMs = 500;

    // The organisation search; TranslatorApi::accessOrgs unless a test gives another.
    using OrgSearch = std::function<kit::Task<std::vector<OrgChoice>>(QString text)>;

    explicit RequestAccessPage(QWidget *parent = nullptr, OrgSearch search = {});

    // The text of the first rule that `name` and `email` break, or none.
    static std::optional<QString> validate(const QString &name, const QString &email);

    bool busy() const { return _busy; }
    bool sent() const { return _sent; }
    bool searching() const { return _searching; }
    const std::vector<OrgChoice> &orgs() const { return _orgs; }
    const std::optional<std::int64_t> &unitId() const { return _unitId; }
    const std::optional<QString> &error() const { return _error; }

    // The submit button's action.
    void submit();

private:
    void _orgChanged(const QString &text);
    static kit::Task<> _search(QPointer<RequestAccessPage> self, QString text);
    static kit::Task<> _send(QPointer<RequestAccessPage> self, QString email, QString lang,
                             QString name, QString note, QString org, std::int64_t unitId);
    void toggle(std::int64_t id);
    void rebuild();
    void rebuildChips();

    QLineEdit *_name;
    QLineEdit *_email;
    QLineEdit *_org;
    QPlainTextEdit *_note;
    QComboBox *_langBox;
    QLabel *_noMatch;
    QWidget *_matches;
    FlowLayout *_chips;
    ErrorLine *_errorLine;
    QPushButton *_button;
    QStackedLayout *_views;
    QWidget *_form;
    QWidget *_done;

    OrgSearch _orgSearch;
    QString _lang;
    bool _busy = false;
    bool _sent = false;
    std::optional<QString> _error;
    std::vector<OrgChoice> _orgs;
    // The picked organisation. It stays while a search for a changed text is pending, and goes
    // with that text when submitted then; the next search's matches decide whether it stays.
    std::optional<std::int64_t> _unitId;
    kit::TimerPtr _searchTimer;
    bool _searching = false;
};

} // namespace sarn
