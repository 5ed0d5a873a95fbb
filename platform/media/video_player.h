#pragma once

#include "kit/task.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace platform {

// A player of one local video file. `prepare` opens the file; only a prepared player plays.
// Players are made by `create`, which tests redirect to a fake.
class VideoPlayer : public QObject {
    Q_OBJECT
public:
    using Maker = std::function<std::unique_ptr<VideoPlayer>(const QString &path)>;

    explicit VideoPlayer(QString path) : _path(std::move(path)) {}
    ~VideoPlayer() override = default;

    // A new player of the file at `path`: the QtMultimedia one, or what a test's maker makes.
    static std::unique_ptr<VideoPlayer> create(const QString &path);
    // Makes `maker` the source of every player `create` hands out; an empty maker goes back to
    // the real player. Only tests call this.
    static void installForTest(Maker maker) { testMaker() = std::move(maker); }

    const QString &path() const { return _path; }

    // Opens the file. Fails with a kit::Exception when the file is missing or cannot be
    // decoded.
    virtual kit::Task<> prepare() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool playing() const = 0;
    // The frame on show; null before the first one has been decoded.
    virtual QImage frame() const = 0;

Q_SIGNALS:
    // A new frame, or playback started, paused or ended.
    void changed();

protected:
    // Kept inline, so test support can install a maker without linking the media library.
    static Maker &testMaker() {
        static Maker maker;
        return maker;
    }

private:
    QString _path;
};

} // namespace platform
