/*
 * Replaces video decoding with an outcome the test chooses: `prepare` waits on one completer that
 * `succeed`, `fail` or the destructor settles. A second class installs the maker of such players
 * and watches them through weak pointers, while the program owns them.
 */
#include "testing/fake_video_player.h"

#include "kit/errors.h"
#include "kit/qt_await.h"

namespace testing_support {

FakeVideoPlayer::FakeVideoPlayer(const QString &path) : platform::VideoPlayer(path) {}

FakeVideoPlayer::~FakeVideoPlayer() {
    _outcome.completeError(kit::StateError("the video player was disposed"));
}

kit::Task<> FakeVideoPlayer::prepare() {
    ++_prepareCalls;
    // Continues from the event loop, as the real player does, never inside succeed() or fail().
    auto waiting = kit::fromLoop(_outcome);
    co_await std::move(waiting);
}

void FakeVideoPlayer::play() {
    _playing = true;
    Q_EMIT changed();
}

void FakeVideoPlayer::pause() {
    _playing = false;
    Q_EMIT changed();
}

void FakeVideoPlayer::succeed(QImage frame) {
    // Stored before completing, so the code resumed after `prepare` finds the frame.
    _frame = std::move(frame);
    _outcome.complete();
}

void FakeVideoPlayer::fail() {
    _outcome.completeError(kit::Exception("the video cannot be decoded"));
}

FakeVideoPlayers::FakeVideoPlayers() {
    // The maker shares the state instead of capturing `this`, so the list lives as long as the
    // maker does.
    platform::VideoPlayer::installForTest([state = _state](const QString &path) {
        auto player = std::make_unique<FakeVideoPlayer>(path);
        state->made.emplace_back(player.get());
        return std::unique_ptr<platform::VideoPlayer>(std::move(player));
    });
}

FakeVideoPlayers::~FakeVideoPlayers() { platform::VideoPlayer::installForTest({}); }

int FakeVideoPlayers::alive() const {
    int n = 0;
    // Disposed players stay listed as null: three made and one disposed gives 2.
    for (const auto &p : _state->made)
        n += p ? 1 : 0;
    return n;
}

} // namespace testing_support
