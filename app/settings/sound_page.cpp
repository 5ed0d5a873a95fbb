/*
 * Lists the available sounds and marks the chosen one. A tap starts the preview and stores the
 * choice in SoundPrefs; the mark is not moved by the tap itself but by rebuild, which runs when
 * the store notifies.
 */
#include "app/settings/sound_page.h"

#include "app/l10n/l10n.h"
#include "app/media/chime.h"
#include "app/settings/settings_parts.h"
#include "app/stores/sound_prefs.h"
#include "app/ui/theme.h"
#include "app/ui/icons.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace sarn {

SoundPage::SoundPage(QWidget *parent) : QWidget(parent) {
    QVBoxLayout *col =
        scrollingPage(this, QStringLiteral("SoundPage"), tl(QStringLiteral("消息提示音")));
    QWidget *body = col->parentWidget();
    auto *note = new kit::PlainLabel(
        tl(QStringLiteral(
            "点一下试听并选中。App 打开时和锁屏/后台收到推送时都用这个声音；手机静音或"
            "开了专注模式时不会响。")),
        body);
    note->setObjectName(QStringLiteral("SoundNote"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: %1; font-size: 12.5px; padding: 4px 16px 10px 16px;")
                            .arg(colors::textSecondary.name()));
    col->addWidget(note);
    for (const SoundOption &option : SoundPrefs::options()) {
        QLabel *mark = nullptr;
        auto *row = settingsRow(QStringLiteral("SoundRow_") + option.id, option.label(),
                                {.trailing = true, .chevron = false}, body, &mark);
        row->setMinimumHeight(44);
        // The id is kept on the row so that rebuild can match it against the stored choice.
        row->setProperty("soundId", option.id);
        connect(row, &TapRow::tapped, this,
                [this, id = option.id] { kit::launch(tap(id), "sound pick"); });
        // The divider goes before every row but the first: three sounds get two dividers and none
        // at the ends.
        if (!_rows.empty()) col->addWidget(rowDivider(body));
        col->addWidget(row);
        _rows.push_back(row);
    }
    col->addStretch(1);
    SoundPrefs::I().addListener([this] { rebuild(); }, this);
    rebuild();
}

// Goes over all rows, so the old mark is cleared in the same pass that sets the new one. It finds
// the label by the "Value" suffix settingsRow gives it, which requires rows made with a trailing
// label.
void SoundPage::rebuild() {
    const QString chosen = SoundPrefs::I().currentId();
    for (TapRow *row : _rows) {
        const bool on = row->property("soundId").toString() == chosen;
        row->setProperty("chosen", on);
        auto *mark = row->findChild<QLabel *>(row->objectName() + QStringLiteral("Value"));
        mark->setPixmap(on ? iconPixmap(IconKind::check, 20, colors::brand, devicePixelRatioF())
                           : QPixmap());
    }
}

// Takes the id by value, because a reference could dangle once the coroutine is suspended.
kit::Task<> SoundPage::tap(QString id) {
    // Launched without waiting, so storing the choice is not held up by the playback; tapping the
    // chosen sound again just replays it.
    kit::launch(Chime::preview(id), "sound preview");
    if (id == SoundPrefs::I().currentId()) co_return;
    auto set = SoundPrefs::I().set(id);
    co_await std::move(set);
}

} // namespace sarn
