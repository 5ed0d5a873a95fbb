#pragma once

#include "app/ui/stickers.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QGridLayout;
class QScrollArea;
class QHBoxLayout;

namespace sarn {

struct EmojiCategory {
    QString head; // the tab's label and key
    QStringList emoji;
};

// The five categories, in tab order.
const std::vector<EmojiCategory> &emojiCategories();

// The font size of a text made of one, two or three emoji only (112, 88, 68); none otherwise.
std::optional<double> emojiOnlySize(const QString &text);

// The emoji and sticker picker shown under the composer. It never closes itself.
class EmojiPanel : public QWidget {
    Q_OBJECT
public:
    static inline const QString kStickerTab = QStringLiteral("__sarn__");
    static constexpr int kHeight = 260;
    static constexpr int kTabHeight = 40;
    static constexpr int kColumns = 8;
    static constexpr int kMaxStickerCell = 96;

    // `onEmoji` is required; without `onBackspace` there is no backspace key and without
    // `onSticker` no sticker tab.
    EmojiPanel(std::function<void(QString)> onEmoji, std::function<void()> onBackspace = {},
               std::function<void(Sticker)> onSticker = {}, QWidget *parent = nullptr);

    // The key of the selected tab: a category head or kStickerTab.
    QString tab() const { return _tab; }
    void selectTab(const QString &key);
    // The tab keys in row order (the backspace key is no tab).
    QStringList tabKeys() const;

    // Brings the tab row and grid up to the current tab.
    void rebuild();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildTabs();
    void buildGrid();

    std::function<void(QString)> _onEmoji;
    std::function<void()> _onBackspace;
    std::function<void(Sticker)> _onSticker;
    QString _tab;
    QWidget *_tabRow;
    QHBoxLayout *_tabLayout;
    QScrollArea *_scroll;
    int _gridWidth = -1;
    QString _gridTab;
};

} // namespace sarn
