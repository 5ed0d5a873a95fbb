/*
 * Holds the mode flag and the set of selected client ids, and announces changes by signal. The bar
 * is a separate view of that state: ensureBar builds it and refreshBar copies the state into it.
 * No state change refreshes the bar itself, so refreshBar has to be called after the bar is built
 * and after each change.
 */
#include "app/chat/multi_select.h"

#include "app/l10n/l10n.h"
#include "app/ui/theme.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace sarn {

MultiSelect::MultiSelect(std::function<bool(const chatcore::Message &)> selectable, QObject *parent)
    : QObject(parent), _selectable(std::move(selectable)) {}

std::vector<chatcore::Message> MultiSelect::chosen(const ShownMessages &shown,
                                                   bool selectableOnly) const {
    std::vector<chatcore::Message> out;
    // Selected ids that are not among `shown` drop out, so the result can be shorter than count().
    // Messages without an id share "", so selecting one picks all of them here.
    for (const auto &m : shown)
        if (_selected.count(m.clientMsgID.value_or("")) && (!selectableOnly || _selectable(m)))
            out.push_back(m);
    return out;
}

void MultiSelect::enter(const chatcore::Message &first) {
    _active = true;
    // Entering again starts over from `first`. The new selection is announced by modeChanged
    // alone, without selectionChanged.
    _selected.clear();
    if (_selectable(first)) _selected.insert(first.clientMsgID.value_or(std::string()));
    Q_EMIT modeChanged();
}

void MultiSelect::exit() {
    _active = false;
    _selected.clear();
    Q_EMIT modeChanged();
}

void MultiSelect::toggle(const chatcore::Message &message) {
    if (!_active || !_selectable(message)) return;
    const std::string id = message.clientMsgID.value_or(std::string());
    // erase returns 0 when the id was not selected, and only then is it inserted.
    if (!_selected.erase(id)) _selected.insert(id);
    Q_EMIT selectionChanged();
}

QWidget *MultiSelect::ensureBar(QWidget *parent) {
    // Once the bar exists, `parent` is ignored and the bar stays where it was first put.
    if (_bar) return _bar;
    _bar = new QWidget(parent);
    _bar->setObjectName("ChatMultiBar");
    _bar->setFixedHeight(kBarHeight);
    _bar->hide();
    auto *row = new QHBoxLayout(_bar);
    _forwardButton = new QPushButton(_bar);
    _forwardButton->setObjectName("ChatForwardSelected");
    _forwardButton->setFlat(true);
    connect(_forwardButton, &QPushButton::clicked, this, [this] { Q_EMIT forwardRequested(); });
    _deleteButton = new QPushButton(_bar);
    _deleteButton->setObjectName("ChatDeleteSelected");
    _deleteButton->setFlat(true);
    _deleteButton->setStyleSheet(QStringLiteral("color: %1;").arg(colors::error.name()));
    connect(_deleteButton, &QPushButton::clicked, this, [this] { Q_EMIT deleteRequested(); });
    row->addWidget(_forwardButton);
    row->addWidget(_deleteButton);
    return _bar;
}

void MultiSelect::refreshBar() {
    if (!_bar) return;
    _bar->setVisible(_active);
    const auto n = static_cast<std::int64_t>(_selected.size());
    // Three selected messages give "转发(3)"; with none the label stands without a number and the
    // button is disabled.
    _forwardButton->setText(n ? tl("转发({0})", {n}) : tl("转发"));
    _deleteButton->setText(n ? tl("删除({0})", {n}) : tl("删除"));
    _forwardButton->setEnabled(n > 0);
    _deleteButton->setEnabled(n > 0);
}

} // namespace sarn
