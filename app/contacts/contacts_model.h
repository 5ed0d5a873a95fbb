#pragma once

#include "app/contacts/directory_list.h"

#include <QAbstractListModel>

#include <cstdint>
#include <optional>
#include <vector>

namespace sarn {

// The colleagues of the contacts tab: a header row per section, then the section's people, and
// an optional footer line. A new query only filters the index built for the directory.
class ContactsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Takes the listed members (copied) and indexes them under their display names now.
    void setMembers(std::vector<Member> members);
    // Re-reads the display names, after an alias change.
    void reindex();
    // `query` trimmed and lower-cased.
    void setQuery(const QString &query);
    void setFooter(std::optional<QString> footer);

    // People shown under the current query.
    int shownCount() const { return int(_shown.size()); }
    const Member *memberAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    // Kept small and free of texts: a keystroke lays out every shown row again.
    struct Row {
        enum class Kind : std::uint8_t { header, person, footer };
        // The person, or for a header the first person of its section.
        const ContactsIndex::Entry *entry = nullptr;
        Kind kind = Kind::person;
        bool lastInSection = false;
    };
    void layoutRows();

    std::vector<Member> _members;
    ContactsIndex _index;
    QString _query;
    std::optional<QString> _footer;
    std::vector<const ContactsIndex::Entry *> _shown;
    std::vector<Row> _rows;
};

} // namespace sarn
