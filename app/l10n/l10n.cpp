#include "app/l10n/l10n.h"

#include "kit/binding.h"
#include "kit/errors.h"
#include "platform/prefs.h"

#include <QDebug>

namespace sarn {

namespace {

const char kPrefKey[] = "ui_lang";
const QString kSystem = QStringLiteral("system");
const QString kChinese = QStringLiteral("zh");

QHash<QString, QString> loadTable(const QString &code) {
    const std::string text = kit::Assets::loadString("assets/i18n/" + code + ".json");
    const kit::Value json = kit::Value::parse(text);
    if (!json.is_object()) throw kit::FormatError("the table is not a JSON object");
    QHash<QString, QString> table;
    table.reserve(qsizetype(json.size()));
    for (const auto &[key, value] : json.items())
        table.insert(kit::toQString(key), kit::toQString(kit::textOf(value)));
    return table;
}

} // namespace

const QStringList &L10n::codes() {
    static const QStringList list{kChinese, QStringLiteral("en"), QStringLiteral("th"),
                                  QStringLiteral("my"), QStringLiteral("nl")};
    return list;
}

L10n &L10n::I() {
    static L10n *instance = new L10n();
    return *instance;
}

kit::Task<> L10n::init() {
    platform::Prefs *prefs = nullptr;
    try {
        prefs = co_await platform::Prefs::instance();
    } catch (...) {
        // No store: the interface follows the system's language.
    }
    if (prefs) {
        try {
            auto stored = prefs->getString(kPrefKey);
            _pref = stored ? kit::toQString(*stored) : kSystem;
        } catch (...) {
            // A failed read keeps the preference as it was.
        }
    }
    for (const QString &code : codes()) {
        if (code == kChinese) continue;
        try {
            _tables[code] = loadTable(code);
        } catch (const std::exception &e) {
            _tables.erase(code);
            qWarning().noquote() << QStringLiteral("i18n %1 load failed: %2")
                                        .arg(code, kit::toQString(kit::describe(e)));
        }
    }
}

QString L10n::code() const {
    // A stored value that names no interface language (an edited or damaged store) is treated
    // like "system" rather than selecting a language without translations or locale support.
    if (_pref == kSystem || !codes().contains(_pref)) return systemCode();
    return _pref;
}

QString L10n::systemCode() {
    const QString lang = QLocale::languageToCode(QLocale().language());
    return codes().contains(lang) ? lang : QStringLiteral("en");
}

QLocale L10n::locale() const { return QLocale(code()); }

kit::Task<> L10n::setPref(QString code) {
    _pref = code;
    try {
        platform::Prefs *prefs = co_await platform::Prefs::instance();
        kit::Task<> write = prefs->setString(kPrefKey, kit::toStd(code));
        co_await std::move(write);
    } catch (...) {
        // The language changes for this run all the same.
    }
    notifyListeners();
}

QString L10n::translate(const QString &text, const std::vector<kit::Value> &args) const {
    QString result = text;
    const QString lang = code();
    if (lang != kChinese) {
        auto table = _tables.find(lang);
        if (table != _tables.end()) {
            auto hit = table->second.constFind(text);
            if (hit != table->second.cend()) result = *hit;
        }
    }
    if (args.empty()) return result;
    // One pass over the template: an argument's own text is never searched for placeholders, so
    // a nickname holding "{1}" stays as it was written.
    QString out;
    out.reserve(result.size());
    qsizetype i = 0;
    while (i < result.size()) {
        if (result[i] == QLatin1Char('{')) {
            const qsizetype close = result.indexOf(QLatin1Char('}'), i + 1);
            bool ok = false;
            const qsizetype n =
                close > i + 1 ? result.mid(i + 1, close - i - 1).toLongLong(&ok) : 0;
            if (ok && n >= 0 && std::size_t(n) < args.size() &&
                result.mid(i + 1, close - i - 1) == QString::number(n)) {
                out += kit::toQString(kit::textOf(args[std::size_t(n)]));
                i = close + 1;
                continue;
            }
        }
        out += result[i];
        ++i;
    }
    return out;
}

QString tl(const QString &text, const std::vector<kit::Value> &args) {
    return L10n::I().translate(text, args);
}

} // namespace sarn
