#pragma once

#include "kit/change_notifier.h"
#include "kit/task.h"
#include "kit/value.h"

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace sarn {

// The interface language and the translation of every user-visible text. Texts are written in
// Chinese, and the Chinese text is the key into the table of the chosen language.
class L10n : public kit::ChangeNotifier {
    Q_OBJECT
public:
    // The interface languages, Chinese (the source language, without a table) first.
    static const QStringList &codes();

    L10n() = default;
    // The one instance, created on first use; it lives to the end of the process.
    static L10n &I();

    // Reads the preference "ui_lang" and loads the tables from "assets/i18n/<code>.json". A
    // table that fails to load is reported on the console and its language shows Chinese. Does
    // not notify.
    kit::Task<> init();

    // The effective language code, never "system".
    QString code() const;
    // The chosen preference: "system" or a language code.
    QString pref() const { return _pref; }
    // The system's language when it is one of `codes()`, else "en".
    static QString systemCode();
    QLocale locale() const;

    // Switches the language at once, stores it (a failing store is ignored) and notifies.
    kit::Task<> setPref(QString code);

    // The translation of `text`, or `text` itself when there is none, with "{i}" replaced by
    // argument i, in argument order: a text argument as it is, any other value in its text form.
    QString translate(const QString &text, const std::vector<kit::Value> &args = {}) const;

private:
    QString _pref = QStringLiteral("system");
    std::map<QString, QHash<QString, QString>> _tables;
};

// `L10n::I().translate(text, args)`.
QString tl(const QString &text, const std::vector<kit::Value> &args = {});

} // namespace sarn
