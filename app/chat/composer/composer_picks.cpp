// The composer's attachment panel and stickers: picking pictures, a file or a place, and the
// preview that confirms a sticker.

#include "app/chat/composer/chat_composer.h"

#include "app/l10n/l10n.h"
#include "kit/ui/guard.h"
#include "kit/ui/navigator.h"
#include "platform/file_dialogs.h"

#include <QPointer>

namespace sarn {

namespace {

// Items taken from one pick of the album.
constexpr int kBatchMax = 9;

} // namespace

// The sticker is taken by value so that the coroutine keeps its own copy while the preview is
// open.
kit::Task<> ChatComposer::_previewSticker(Sticker sticker) {
    QPointer<ChatComposer> self(this);
    auto asked = showStickerPreview(this, sticker);
    const std::optional<bool> send = co_await std::move(asked);
    KIT_GUARD(self);
    // There are three outcomes: true, false and no answer. Testing the optional alone would also
    // send on an answered false.
    if (send == std::optional<bool>(true)) Q_EMIT stickerChosen(sticker);
}

kit::Task<> ChatComposer::_pickImage() {
    QPointer<ChatComposer> self(this);
    // These extensions are the ones fileKindOf() sorts into images and videos; one added only here
    // could be picked but would be classed as a plain file.
    auto picking = platform::FileDialogs::I().openFiles(
        this, tl("相册"),
        QStringLiteral("Images and videos (*.jpg *.jpeg *.png *.gif *.webp *.heic *.heif *.bmp "
                       "*.mp4 *.mov *.m4v *.3gp *.webm *.mkv *.avi)"),
        true);
    const QStringList picked = co_await std::move(picking);
    KIT_GUARD(self);
    // With twelve files picked, the first nine go out and the other three are dropped without a
    // message. An empty pick emits nothing.
    if (!picked.isEmpty()) Q_EMIT mediaPicked(picked.mid(0, kBatchMax));
}

kit::Task<> ChatComposer::_pickFile() {
    QPointer<ChatComposer> self(this);
    auto picking = platform::FileDialogs::I().openFiles(this, tl("文件"), QString(), false);
    const QStringList picked = co_await std::move(picking);
    KIT_GUARD(self);
    if (!picked.isEmpty()) Q_EMIT filePicked(picked.front());
}

kit::Task<> ChatComposer::_pickLocation() {
    QPointer<ChatComposer> self(this);
    // Looked up before the page is created, so that without a navigator no page is left behind.
    auto *nav = kit::Navigator::of(this);
    if (!nav) co_return;
    auto pushed = nav->push(new DesktopLocationPage());
    const kit::Value answer = co_await std::move(pushed);
    KIT_GUARD(self);
    // An answer that does not convert to a place emits nothing.
    if (const auto place = PickedLocation::fromValue(answer)) Q_EMIT locationPicked(*place);
}

} // namespace sarn
