// Every text the account screens show, checked against the translation tables.
#include "app/account/ai_consent_page.h"
#include "app/account/change_password_page.h"
#include "app/account/login_page.h"
#include "app/account/request_access_page.h"
#include "kit/binding.h"
#include "tests/app/account/account_fixture.h"

#include <QAbstractButton>
#include <QRegularExpression>

#include <set>

namespace account_test {
namespace {

// One Han character anywhere is enough. Punctuation such as "…" does not count by itself, so a
// label holding only that is not collected.
bool hasChinese(const QString &text) {
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return han.match(text).hasMatch();
}

// The Chinese texts of every label and button under `root`, shown or not.
std::set<QString> textsOf(QWidget *root) {
    std::set<QString> out;
    // The consent notice is skipped by its object name, so its displayed text is never looked up;
    // the hand-written list below has a notice text with the {0} placeholder instead.
    for (auto *l : root->findChildren<QLabel *>())
        if (hasChinese(l->text()) && l->objectName() != "ConsentNotice") out.insert(l->text());
    for (auto *b : root->findChildren<QAbstractButton *>())
        if (hasChinese(b->text())) out.insert(b->text());
    return out;
}

TEST_F(AccountTest, EveryTextOfTheAccountScreensHasItsTranslations) {
    svc().userID = QStringLiteral("u1");
    consentAnswers(consentReply(false));
    std::set<QString> texts;
    {
        // The pages live only inside this block; what outlasts them is the set of strings. A text
        // found on several pages is kept once.
        sarn::LoginPage login;
        texts.merge(textsOf(&login));
        sarn::RequestAccessPage request;
        texts.merge(textsOf(&request));
        sarn::ChangePasswordPage forced(true);
        texts.merge(textsOf(&forced));
        sarn::ChangePasswordPage voluntary(false);
        texts.merge(textsOf(&voluntary));
        sarn::AiConsentPage consent(false);
        texts.merge(textsOf(&consent));
        // The consent is shared: its load ends while the page that started it is still there.
        ASSERT_TRUE(waitFor([&] { return !consent.loading(); }));
    }
    // Texts that only states or answers bring up.
    for (const char *t :
         {"请稍候…", "提交中…", "请填写姓名", "请填写正确的邮箱",
          "请填写所属公司/项目名称，并点选匹配到的组织", "新密码至少 8 位", "新密码不能全是数字",
          "新密码不能和当前密码相同", "两次输入的新密码不一致", "密码已修改",
          "无法读取翻译授权，请重试", "授权未保存，请重试", "提交太频繁，请稍后再试",
          "提交失败（{0}）", "操作太频繁，请稍后再试", "修改失败（{0}）", "网络不通，请稍后再试",
          "启用后，你发送的聊天文本会提交给 {0} 进行机器翻译，文本可能包含个人信息。"
          "图片、文件和通话音视频不会用于此翻译。"})
        texts.insert(QString::fromUtf8(t));
    // Guards against a hollow pass. The list above gives 18 texts, so at least 23 more must come
    // from the widgets; screens built in another language would add none and fail here.
    EXPECT_GT(texts.size(), 40u) << "the screens were built in Chinese";

    for (const char *code : {"en", "th", "my", "nl"}) {
        SCOPED_TRACE(code);
        // The Chinese text itself is the key in each table, so rewording a label without changing
        // the tables fails below.
        const kit::Value table = kit::Value::parse(
            kit::Assets::loadString(QStringLiteral("assets/i18n/%1.json").arg(code)));
        for (const QString &t : texts) {
            const auto it = table.find(t.toStdString());
            // The order matters, since the iterator is read only once it is known to be valid. An
            // entry still containing Han characters counts as untranslated, and a failure does not
            // stop the loop, so one run lists every gap.
            EXPECT_TRUE(it != table.end() && it->is_string() && !it->get<std::string>().empty() &&
                        !hasChinese(QString::fromStdString(it->get<std::string>())))
                << t.toStdString();
        }
    }
}

} // namespace
} // namespace account_test
