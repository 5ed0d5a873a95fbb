/*
 * Collects an access request, helps the user pick an existing organisation, and swaps the form for
 * a confirmation once the request has been accepted. Typing in the organisation field starts a
 * delayed search whose matches become chips, and the pick is kept as an ID. The handlers change
 * the state fields first and then call rebuild(), which derives visibility, checked chips, error
 * text and button state from them. The search and the sending are static coroutines that take
 * copies of their input and a QPointer to the page, so they can outlive it.
 */
#include "app/account/request_access_page.h"

#include "app/account/form_parts.h"
#include "app/l10n/l10n.h"
#include "app/ui/app_bar.h"
#include "app/ui/flow_layout.h"
#include "app/ui/icons.h"
#include "app/ui/theme.h"
#include "app/ui/page_frame.h"
#include "kit/ui/guard.h"
#include "kit/ui/navigator.h"
#include "kit/ui/plain_label.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

namespace sarn {

namespace {

constexpr int kNoteLines = 3;

QLabel *smallText(const QString &text, const QColor &color, const QString &objectName,
                  QWidget *parent) {
    auto *l = new kit::PlainLabel(text, parent);
    l->setObjectName(objectName);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("font-size: 12.5px; color: %1;").arg(color.name()));
    return l;
}

// Keeps the note within `max` UTF-16 code units: an edit that would pass it is undone.
void limitLength(QPlainTextEdit *edit, int max) {
    // Holds the last text within the limit, the one to go back to. It starts empty, so this must
    // be attached while the editor is still empty.
    auto last = std::make_shared<QString>();
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, max, last] {
        const QString now = edit->toPlainText();
        if (now.size() <= max) {
            *last = now;
            return;
        }
        // Worked out before the text is replaced, as that moves the cursor. With 298 units stored
        // and 10 pasted at position 100, the cursor is at 110 and the surplus is 10, so it returns
        // to 100. The bounds keep the result inside the restored text.
        const int cursor =
            std::min<int>(edit->textCursor().position() - (now.size() - last->size()),
                          static_cast<int>(last->size()));
        // This fires textChanged again; the nested call finds a text within the limit, stores it
        // and returns, so there is no endless loop.
        edit->setPlainText(*last);
        QTextCursor c = edit->textCursor();
        c.setPosition(std::max(cursor, 0));
        edit->setTextCursor(c);
    });
}

// Built on the first call and shared by the chips, so the colours are those of that first call.
const QString &chipStyle() {
    static const QString style =
        QStringLiteral("QPushButton { background: #ffffff; color: %1; border: 1px solid %2; "
                       "border-radius: 16px; padding: 6px 14px; font-size: 13.5px; } "
                       "QPushButton:checked { background: %3; color: %4; border-color: %4; }")
            .arg(colors::text.name(), colors::divider.name(), colors::paleGreen.name(),
                 colors::brand.name());
    return style;
}

} // namespace

std::optional<QString> RequestAccessPage::validate(const QString &name, const QString &email) {
    if (name.trimmed().isEmpty()) return tl(QStringLiteral("请填写姓名"));
    // Something without "@" or white space, "@", more of it, ".", and more of it.
    static const QRegularExpression shape(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    if (!shape.match(email.trimmed()).hasMatch()) return tl(QStringLiteral("请填写正确的邮箱"));
    return std::nullopt;
}

// An empty `search` selects the real lookup, so `_orgSearch` can be called without a check. The
// message language starts as the interface language.
RequestAccessPage::RequestAccessPage(QWidget *parent, OrgSearch search)
    : QWidget(parent),
      _orgSearch(search ? std::move(search) : OrgSearch(TranslatorApi::accessOrgs)),
      _lang(L10n::I().code()) {
    paintPage(this, QStringLiteral("RequestAccessPage"), colors::pageBackground);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new AppBar(tl(QStringLiteral("申请开通账号")), true, this));
    auto *body = new QWidget(this);
    _views = new QStackedLayout(body);
    outer->addWidget(body, 1);

    // The form.
    auto *scroll = new QScrollArea(body);
    _form = scroll;
    QVBoxLayout *col = centredColumn(scroll, 460, QStringLiteral("RequestColumn"));
    QWidget *column = col->parentWidget();
    _name = formField(QStringLiteral("RequestName"), column);
    _name->setMaxLength(kNameMax);
    col->addWidget(labelled(tl(QStringLiteral("姓名")), _name, column));
    _email = formField(QStringLiteral("RequestEmail"), column);
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText |
                                Qt::ImhNoAutoUppercase);
    col->addWidget(labelled(tl(QStringLiteral("工作邮箱（用于登录和联系你）")), _email, column));
    _org = formField(QStringLiteral("RequestOrg"), column);
    _org->setMaxLength(kOrgMax);
    // _orgChanged() ends in rebuild(), which touches widgets created further down, so this field's
    // text must not be set before the constructor has finished.
    connect(_org, &QLineEdit::textChanged, this, [this](const QString &t) { _orgChanged(t); });
    col->addWidget(
        labelled(tl(QStringLiteral("所属公司 / 项目名称（用于匹配组织）")), _org, column));
    _noMatch = smallText(tl(QStringLiteral("没有找到相关组织")), colors::error,
                         QStringLiteral("RequestNoMatch"), column);
    col->addWidget(_noMatch);
    _matches = new QWidget(column);
    _matches->setObjectName(QStringLiteral("RequestMatches"));
    auto *matchCol = new QVBoxLayout(_matches);
    matchCol->setContentsMargins(0, 0, 0, 0);
    matchCol->setSpacing(8);
    matchCol->addWidget(smallText(tl(QStringLiteral("找到相关的组织，请点选你要加入的")),
                                  colors::textSecondary, QStringLiteral("RequestMatchHint"),
                                  _matches));
    auto *chipBox = new QWidget(_matches);
    _chips = new FlowLayout(chipBox, 8, 8);
    matchCol->addWidget(chipBox);
    col->addWidget(_matches);
    _langBox = languageCombo(_lang, QStringLiteral("RequestLang"), column);
    // Connected after the combo has been built from `_lang`, so only later changes write to it.
    connect(_langBox, &QComboBox::currentIndexChanged, this,
            [this] { _lang = languageOf(_langBox); });
    col->addWidget(labelled(tl(QStringLiteral("我的语言")), _langBox, column));
    _note = new QPlainTextEdit(column);
    _note->setObjectName(QStringLiteral("RequestNote"));
    // Tab moves on to the next field instead of entering a tab character in the note.
    _note->setTabChangesFocus(true);
    _note->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #ffffff; border: 1px solid "
                                        "%1; border-radius: 12px; padding: 6px 8px; "
                                        "font-size: 15px; } QPlainTextEdit:focus { border: 1.5px "
                                        "solid %2; }")
                             .arg(colors::divider.name(), colors::brand.name()));
    // Room for the text lines plus 28 pixels for padding and border: a line spacing of 20 gives 20
    // * 3 + 28 = 88.
    _note->setFixedHeight(_note->fontMetrics().lineSpacing() * kNoteLines + 28);
    limitLength(_note, kNoteMax);
    col->addWidget(
        labelled(tl(QStringLiteral("备注（选填，例如推荐人、需要加入的项目）")), _note, column));
    _errorLine = new ErrorLine(QStringLiteral("RequestError"), false, column);
    col->addWidget(_errorLine);
    // Created without a text, because rebuild() sets it according to the busy state.
    _button = formButton(ButtonKind::filled, QString(), QStringLiteral("RequestSubmit"), column);
    connect(_button, &QPushButton::clicked, this, [this] { submit(); });
    col->addWidget(_button);
    col->addWidget(
        smallText(tl(QStringLiteral("提交即表示你同意我们按隐私政策处理你填写的信息（仅用"
                                    "于审核开通，处理后 90 天内删除）。")),
                  colors::textSecondary, QStringLiteral("RequestPrivacyNote"), column));
    _views->addWidget(_form);

    // The confirmation.
    _done = new QWidget(body);
    _done->setObjectName(QStringLiteral("RequestSent"));
    auto *doneCol = new QVBoxLayout(_done);
    doneCol->setContentsMargins(32, 32, 32, 32);
    doneCol->setSpacing(14);
    doneCol->addStretch(1);
    auto *check = new kit::PlainLabel(_done);
    check->setObjectName(QStringLiteral("RequestSentIcon"));
    check->setPixmap(iconPixmap(IconKind::checkCircle, 72, colors::brand, devicePixelRatioF()));
    check->setFixedSize(72, 72);
    doneCol->addWidget(check, 0, Qt::AlignHCenter);
    auto *title = new kit::PlainLabel(tl(QStringLiteral("申请已提交")), _done);
    title->setObjectName(QStringLiteral("RequestSentTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(
        QStringLiteral("font-size: 20px; font-weight: 600; color: %1;").arg(colors::text.name()));
    doneCol->addWidget(title);
    auto *text = new kit::PlainLabel(
        tl(QStringLiteral("管理员审核后会通过你填写的邮箱联系你，并告知初始密码。")), _done);
    text->setObjectName(QStringLiteral("RequestSentText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setStyleSheet(
        QStringLiteral("font-size: 14px; color: %1;").arg(colors::textSecondary.name()));
    doneCol->addWidget(text);
    doneCol->addSpacing(8);
    auto *back = formButton(ButtonKind::filled, tl(QStringLiteral("返回登录")),
                            QStringLiteral("RequestBackToLogin"), _done);
    back->setMinimumWidth(200);
    connect(back, &QPushButton::clicked, this, [this] {
        if (auto *nav = kit::Navigator::of(this)) nav->pop();
    });
    doneCol->addWidget(back, 0, Qt::AlignHCenter);
    doneCol->addStretch(2);
    _views->addWidget(_done);

    // Focus given to the page lands in the name field. The rebuild() after it has to come last,
    // since it uses the widgets of both views.
    setFocusProxy(_name);
    rebuild();
}

// Each change drops the waiting timer and starts a new one, so a search begins only after a pause
// in typing. A search already under way is not stopped; _search() discards its result if the text
// has changed.
void RequestAccessPage::_orgChanged(const QString &text) {
    _searchTimer.reset();
    const QString q = text.trimmed();
    if (q.size() >= kSearchMinLength) {
        // Set before the delay begins, so the "no match" line stays hidden through the pause as
        // well as the search. The old matches and the pick remain until the answer comes.
        _searching = true;
        _searchTimer = kit::Clock::I().oneShot(kSearchDelayMs, [self = QPointer(this), q] {
            kit::launch(_search(self, q), "organisation search");
        });
    } else {
        // A text that is too short has no matches, so the chips and the pick go at once. "ab "
        // counts as two units after trimming and ends up here.
        _orgs.clear();
        _unitId.reset();
        _searching = false;
        rebuildChips();
    }
    rebuild();
}

kit::Task<> RequestAccessPage::_search(QPointer<RequestAccessPage> self, QString text) {
    KIT_GUARD(self);
    // A copy in the coroutine's own frame, so the function object stays alive during the wait even
    // if the page is destroyed.
    auto searchFn = self->_orgSearch;
    auto t = searchFn(text);
    std::vector<OrgChoice> found = co_await std::move(t);
    KIT_GUARD(self);
    // Drops an answer to an older text: if "abc" is answered while the field holds "abcd", the
    // search for "abcd" brings its own result and ends the searching state.
    if (self->_org->text().trimmed() != text) co_return;
    self->_orgs = std::move(found);
    self->_searching = false;
    const auto &orgs = self->_orgs;
    // The pick survives only if the new matches still contain it. With 7 picked, matches 3 and 7
    // keep it, while 3 alone clears it and so disables the submit button.
    if (self->_unitId && std::none_of(orgs.begin(), orgs.end(),
                                      [&](const OrgChoice &o) { return o.id == *self->_unitId; }))
        self->_unitId.reset();
    // The chips must exist before rebuild() runs, because that is where the picked one gets
    // checked.
    self->rebuildChips();
    self->rebuild();
}

// At most one organisation is picked: tapping 7 picks it, 9 then replaces it, and 9 again clears
// the pick. This calls rebuild() and not rebuildChips(), so the chip whose click is being handled
// is not destroyed.
void RequestAccessPage::toggle(std::int64_t id) {
    if (_unitId == id)
        _unitId.reset();
    else
        _unitId = id;
    rebuild();
}

// Checks in a fixed order and stops at the first problem, with its message on the form. While a
// request is running, a further call does nothing.
void RequestAccessPage::submit() {
    if (_busy) return;
    if (auto broken = validate(_name->text(), _email->text())) {
        _error = broken;
        rebuild();
        return;
    }
    // The button is inactive without a pick; this guards the operation itself.
    if (!_unitId) {
        _error = tl(QStringLiteral("请填写所属公司/项目名称，并点选匹配到的组织"));
        rebuild();
        return;
    }
    // Set before the launch, so a second click cannot send the request twice.
    _busy = true;
    _error.reset();
    rebuild();
    // The values are read and cleaned here and passed by value, so edits made while the request is
    // running do not alter it. The e-mail address is also put in lower case.
    kit::launch(_send(QPointer(this), _email->text().trimmed().toLower(), _lang,
                      _name->text().trimmed(), _note->toPlainText().trimmed(),
                      _org->text().trimmed(), *_unitId),
                "access request");
}

kit::Task<> RequestAccessPage::_send(QPointer<RequestAccessPage> self, QString email, QString lang,
                                     QString name, QString note, QString org, std::int64_t unitId) {
    auto t = TranslatorApi::requestAccess(email, lang, name, note, org, unitId);
    // No value means the request was accepted; otherwise the answer is the error text to show.
    const std::optional<QString> answer = co_await std::move(t);
    KIT_GUARD(self);
    self->_busy = false;
    self->_error = answer;
    // An error keeps the form and its entries for another try; without one, the next rebuild()
    // shows the confirmation.
    self->_sent = !answer;
    self->rebuild();
}

// Creates the chips unchecked, so a rebuild() has to follow; both callers do that. It runs only
// when the matches change, not on each refresh.
void RequestAccessPage::rebuildChips() {
    _chips->clear();
    for (const OrgChoice &o : _orgs) {
        auto *chip = new QPushButton(o.name, _chips->parentWidget());
        chip->setObjectName(QStringLiteral("OrgChip"));
        // The ID travels with the chip, so rebuild() can match it to the pick without relying on
        // its place in the list.
        chip->setProperty("orgId", QVariant::fromValue<qlonglong>(o.id));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(chipStyle());
        // Copied out because `o` refers into `_orgs`, which the next search replaces while the
        // click handler still needs the ID.
        const std::int64_t id = o.id;
        connect(chip, &QPushButton::clicked, this, [this, id] { toggle(id); });
        _chips->addWidget(chip);
    }
}

// Only reads the state fields and can be called at any time after construction, however often.
void RequestAccessPage::rebuild() {
    _views->setCurrentWidget(_sent ? _done : _form);
    const bool longEnough = _org->text().trimmed().size() >= kSearchMinLength;
    // All three conditions are needed: without the last two, the line would also show for an empty
    // field or before an answer has come.
    _noMatch->setVisible(_orgs.empty() && longEnough && !_searching);
    _matches->setVisible(!_orgs.empty());
    for (int i = 0; i < _chips->count(); ++i) {
        if (auto *chip = qobject_cast<QPushButton *>(_chips->itemAt(i)->widget())) {
            const auto id = chip->property("orgId").value<qlonglong>();
            // setChecked() does not emit clicked, so toggle() is not called from here. It also
            // overrides the checked state the chip gave itself on the click, which unchecks the
            // previous pick.
            chip->setChecked(_unitId && *_unitId == id);
        }
    }
    _errorLine->setMessage(_error.value_or(QString()));
    _button->setText(_busy ? tl(QStringLiteral("提交中…")) : tl(QStringLiteral("提交申请")));
    // Only the pick and the busy state decide here; a missing name or a wrong address is reported
    // by submit(), so the button stays usable with those fields empty.
    _button->setEnabled(!_busy && _unitId.has_value());
}

} // namespace sarn
