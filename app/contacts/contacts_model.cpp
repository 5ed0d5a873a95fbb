/*
 * Turns a member list into the flat rows of a sectioned list. The members feed an index, the query
 * filters it into _shown, and layoutRows() expands that into headers, people and the footer, which
 * data() then answers from. The rows point into the index, so a change of members or names must
 * rebuild the index and lay the rows out within one model reset.
 */
#include "app/contacts/contacts_model.h"

#include "app/contacts/contact_rows.h"

namespace sarn {

void ContactsModel::setMembers(std::vector<Member> members) {
    beginResetModel();
    _members = std::move(members);
    // Must follow the move above, as it reads the stored list. The old _shown and _rows point into
    // the index replaced here, so layoutRows() has to run before the reset ends.
    _index = ContactsIndex(_members, displayName);
    layoutRows();
    endResetModel();
}

void ContactsModel::reindex() {
    beginResetModel();
    _index = ContactsIndex(_members, displayName);
    layoutRows();
    endResetModel();
}

void ContactsModel::setQuery(const QString &query) {
    // Leaving early spares the views a reset when a caller sets the same query again.
    if (query == _query) return;
    beginResetModel();
    _query = query;
    layoutRows();
    endResetModel();
}

void ContactsModel::setFooter(std::optional<QString> footer) {
    if (footer == _footer) return;
    beginResetModel();
    _footer = std::move(footer);
    layoutRows();
    endResetModel();
}

void ContactsModel::layoutRows() {
    _shown = _index.filter(_query);
    _rows.clear();
    _rows.reserve(_shown.size() + 28);
    const QString *key = nullptr;
    for (const ContactsIndex::Entry *e : _shown) {
        // Sections rely on entries with equal keys being adjacent. Keys A, A, B give header,
        // person, person, header, person, with the third and fifth rows marked last in their
        // section.
        if (!key || *key != e->key) {
            if (!_rows.empty()) _rows.back().lastInSection = true;
            _rows.push_back(Row{e, Row::Kind::header, false});
            key = &e->key;
        }
        _rows.push_back(Row{e, Row::Kind::person, false});
    }
    // Done before the footer is added, so that the mark lands on the last person.
    if (!_rows.empty()) _rows.back().lastInSection = true;
    // The footer has no entry, so code must check a row's kind before following the pointer.
    if (_footer) _rows.push_back(Row{nullptr, Row::Kind::footer, true});
}

const Member *ContactsModel::memberAt(int row) const {
    if (row < 0 || row >= int(_rows.size()) || _rows[row].kind != Row::Kind::person) return nullptr;
    return _rows[row].entry->member;
}

int ContactsModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant ContactsModel::data(const QModelIndex &index, int role) const {
    // Rejects invalid indexes, those of another model and rows out of range, so the access below
    // stays within _rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = _rows[index.row()];
    if (row.kind != Row::Kind::person) {
        const bool footer = row.kind == Row::Kind::footer;
        switch (role) {
        case Qt::DisplayRole:
            return footer ? _footer.value_or(QString()) : row.entry->key;
        case rows::KindRole:
            return int(footer ? rows::Kind::footer : rows::Kind::header);
        default:
            return {};
        }
    }
    const ContactsIndex::Entry &e = *row.entry;
    switch (role) {
    case Qt::DisplayRole:
    case rows::AvatarNameRole:
        return e.name;
    case rows::KindRole:
        return int(rows::Kind::person);
    case rows::AvatarIdRole:
    case rows::UserIdRole:
        return e.member->userID;
    case rows::FaceRole:
        return e.member->faceURL;
    case rows::DividerRole:
        // The last person of a section gets no divider.
        return !row.lastInSection;
    default:
        return {};
    }
}

} // namespace sarn
