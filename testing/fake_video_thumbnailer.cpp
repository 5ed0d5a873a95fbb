/*
 * Logs each thumbnail request with its size limits and quality, then answers with the current
 * value of `succeeds`, leaving both paths unopened.
 */
#include "testing/fake_video_thumbnailer.h"

namespace testing_support {

FakeVideoThumbnailer::FakeVideoThumbnailer() { installForTest(this); }

FakeVideoThumbnailer::~FakeVideoThumbnailer() { installForTest(nullptr); }

kit::Task<bool> FakeVideoThumbnailer::writeFirstFrame(QString video, QString thumb, int maxWidth,
                                                      int maxHeight, int quality) {
    requests.push_back({video, thumb, maxWidth, maxHeight, quality});
    co_return succeeds;
}

} // namespace testing_support
