#pragma once

#include "platform/media/video_player.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

namespace testing_support {

// A player that decodes nothing; the test decides when and how its preparation ends.
class FakeVideoPlayer : public platform::VideoPlayer {
    Q_OBJECT
public:
    explicit FakeVideoPlayer(const QString &path);
    // A preparation still waiting fails, as the real player's does.
    ~FakeVideoPlayer() override;

    kit::Task<> prepare() override;
    void play() override;
    void pause() override;
    bool playing() const override { return _playing; }
    QImage frame() const override { return _frame; }

    // Ends the preparation: ready (showing `frame`), or failed.
    void succeed(QImage frame = {});
    void fail();

    int prepareCalls() const { return _prepareCalls; }

private:
    kit::Completer<> _outcome;
    QImage _frame;
    bool _playing = false;
    int _prepareCalls = 0;
};

// Installs a maker of fake players while it lives and keeps every player it made (players that
// were disposed read as null).
class FakeVideoPlayers {
public:
    FakeVideoPlayers();
    ~FakeVideoPlayers();
    FakeVideoPlayers(const FakeVideoPlayers &) = delete;
    FakeVideoPlayers &operator=(const FakeVideoPlayers &) = delete;

    std::vector<QPointer<FakeVideoPlayer>> &made() { return _state->made; }
    // How many of the players made are still alive.
    int alive() const;

private:
    struct State {
        std::vector<QPointer<FakeVideoPlayer>> made;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

} // namespace testing_support
