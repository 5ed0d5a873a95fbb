/*
 * Holds the process-wide screen table and root navigator key, each built on first use, and packs
 * push routing data.
 */
#include "app/navigation.h"

#include "kit/value.h"

namespace sarn {

Screens &screens() {
    static Screens table;
    return table;
}

kit::NavigatorKey &navigatorKey() {
    static kit::NavigatorKey key;
    return key;
}

QString buildPushEx(const QString &id, bool isGroup, const QString &name,
                    const std::optional<QString> &kind) {
    // Group "g1" named "Team" gives t "g", g "g1", n "Team".
    kit::Value ex = kit::Value::object();
    ex["t"] = isGroup ? "g" : "s";
    ex[isGroup ? "g" : "u"] = id.toStdString();
    ex["n"] = name.toStdString();
    if (kind && !kind->isEmpty()) ex["k"] = kind->toStdString();
    return QString::fromStdString(ex.dump());
}

} // namespace sarn
