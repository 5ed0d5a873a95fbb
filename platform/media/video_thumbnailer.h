#pragma once

#include "kit/task.h"

#include <QString>

namespace platform {

// Makes the cover picture of a local video file: its first frame as a JPEG.
class VideoThumbnailer {
public:
    virtual ~VideoThumbnailer() = default;

    // Writes the first frame of the video at `video` to `thumb` as a JPEG of the given
    // `quality` (0 to 100), scaled down to fit `maxWidth` x `maxHeight` pixels, keeping its
    // aspect; a smaller frame keeps its size. False when the file cannot be decoded, the frame
    // cannot be written, or no frame comes within 10 s.
    virtual kit::Task<bool> writeFirstFrame(QString video, QString thumb, int maxWidth,
                                            int maxHeight, int quality) = 0;

    // The thumbnailer on QtMultimedia, or the one a test installed.
    static VideoThumbnailer &I();
    // Makes `fake` the one `I()` hands out while it lives; null goes back to the real one. Only
    // tests call this.
    static void installForTest(VideoThumbnailer *fake) { testInstance() = fake; }

protected:
    // Kept inline, so test support can install a fake without linking the media library.
    static VideoThumbnailer *&testInstance() {
        static VideoThumbnailer *instance = nullptr;
        return instance;
    }
};

} // namespace platform
