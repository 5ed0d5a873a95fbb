#include "app/media/voice_player.h"

#include "app/services.h"
#include "app/config.h"
#include "app/media/file_open.h"
#include "platform/media/audio_player.h"

#include <QDebug>
#include <QUrl>

namespace sarn {

namespace {

void logFailure(const QString &error) {
    qDebug().noquote() << QStringLiteral("voice play failed: ") + error;
}

} // namespace

// g++ 12 reports a disengaged std::optional<QString> as "maybe uninitialized" when it is moved
// into the notifier; it is not read there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void VoicePlayer::clear() { playing.setValue(std::optional<QString>()); }
#pragma GCC diagnostic pop

VoicePlayer &VoicePlayer::I() { return Services::I().get<VoicePlayer>(); }

VoicePlayer::VoicePlayer() : _player(platform::AudioPlayer::create(QStringLiteral("sarn_voice"))) {
    platform::AudioListener listener;
    listener.onCompleted = [this] { clear(); };
    listener.onError = [this](const QString &error) {
        logFailure(error);
        clear();
    };
    _player->setListener(std::move(listener));
}

VoicePlayer::~VoicePlayer() {
    // The player may report while it is torn down; nothing is left to tell.
    _player->setListener({});
}

kit::Task<> VoicePlayer::toggle(chatcore::Message message) {
    const QString key = QString::fromStdString(message.clientMsgID.value_or(""));
    if (playing.value() == key) {
        _player->stop();
        clear();
        co_return;
    }

    const chatcore::SoundElem sound = message.soundElem.value_or(chatcore::SoundElem{});
    std::optional<platform::AudioSource> source;
    if (auto local = FileOpen::localCopy(message, sound.soundPath)) {
        source = platform::AudioSource::file(*local);
    } else if (sound.sourceUrl && !sound.sourceUrl->empty()) {
        const QString address = Config::secureUrl(QString::fromStdString(*sound.sourceUrl));
        // Only the service's own addresses are streamed: anything else would reach a local file
        // or device, or tell another host who listens when.
        if (Config::isServiceOrigin(QUrl(address, QUrl::StrictMode)))
            source = platform::AudioSource::url(address);
    }
    if (!source) co_return;

    playing.setValue(key);
    _player->stop();
    const QString error = _player->play(*source);
    if (!error.isEmpty()) {
        logFailure(error);
        clear();
    }
}

kit::Task<> VoicePlayer::stop() {
    _player->stop();
    clear();
    co_return;
}

} // namespace sarn
