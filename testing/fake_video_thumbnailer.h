#pragma once

#include "platform/media/video_thumbnailer.h"

#include <QString>

#include <vector>

namespace testing_support {

// A thumbnailer that decodes nothing: it records each request and answers `succeeds`, writing
// no file. Installed while it lives.
class FakeVideoThumbnailer : public platform::VideoThumbnailer {
public:
    struct Request {
        QString video;
        QString thumb;
        int maxWidth = 0;
        int maxHeight = 0;
        int quality = 0;
    };

    FakeVideoThumbnailer();
    ~FakeVideoThumbnailer() override;
    FakeVideoThumbnailer(const FakeVideoThumbnailer &) = delete;
    FakeVideoThumbnailer &operator=(const FakeVideoThumbnailer &) = delete;

    kit::Task<bool> writeFirstFrame(QString video, QString thumb, int maxWidth, int maxHeight,
                                    int quality) override;

    bool succeeds = true;
    std::vector<Request> requests;
};

} // namespace testing_support
