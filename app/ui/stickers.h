#pragma once

#include "kit/task.h"

#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace sarn {

struct Sticker {
    QString id;      // file stem of its picture
    QString label;   // Chinese label, the source text of its accessibility name
    QString caption; // English caption

    // The asset key of its picture: "assets/stickers/" + id + ".png".
    QString asset() const;
    bool operator==(const Sticker &) const = default;
};

// The 24 stickers, in panel order.
const std::vector<Sticker> &stickers();

// A file holding the sticker's picture, in the "stickers" folder of the temporary folder, named
// "sarn-" + id + ".png". It is copied out of the assets once; an existing non-empty file is used
// again. Fails with the file or asset error. An id that is not a plain file stem is refused.
kit::Task<QString> stickerFile(Sticker sticker);

// A dialog with the sticker's picture and "取消" / "发送": true for "发送", false for "取消", none
// when dismissed.
kit::Task<std::optional<bool>> showStickerPreview(QWidget *context, Sticker sticker);

} // namespace sarn
