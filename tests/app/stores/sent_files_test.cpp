/*
 * Checks the record of which local files belong to which sent messages, kept per user in the
 * preferences. Cases store a message with remember and then ask created, which must match on both
 * message id and path. The fake preferences outlive the singleton, so dropping it and calling load
 * shows what a restart would bring back.
 */
#include "app/services.h"
#include "app/session/im_service.h"
#include "app/stores/sent_files.h"
#include "testing/fake_clock.h"
#include "testing/fake_prefs.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

using sarn::SentFiles;
using testing_support::runTask;

namespace {

chatcore::Message withFile(const std::string &id, const std::string &path) {
    chatcore::Message m;
    m.clientMsgID = id;
    m.fileElem = chatcore::FileElem{};
    m.fileElem->filePath = path;
    return m;
}

class SentFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs.install();
        // Makes the next SentFiles::I() start without entries that another case recorded.
        sarn::Services::I().drop<sarn::SentFiles>();
        sarn::ImService::I().userID = QStringLiteral("ann");
    }
    void TearDown() override {
        sarn::ImService::I().userID.reset();
        sarn::Services::I().drop<sarn::SentFiles>();
    }
    testing_support::FakeClock clock;
    testing_support::FakePrefs prefs;
};

TEST_F(SentFilesTest, KnowsEachFileByItsMessageAndUserAndKeepsItAcrossRestarts) {
    chatcore::Message video;
    video.clientMsgID = "v1";
    video.videoElem = chatcore::VideoElem{};
    video.videoElem->videoPath = "/a/v.mp4";
    video.videoElem->snapshotPath = "/a/v.jpg";
    runTask(SentFiles::I().remember(withFile("m1", "/a/f.pdf")));
    runTask(SentFiles::I().remember(video));

    struct Case {
        const char *id;
        const char *path;
        bool created;
    };
    // The false rows pair a known path with an unknown id, a known id with another message's path,
    // and a known path in different case, so neither half of the pair is enough alone.
    const Case cases[] = {
        {"m1", "/a/f.pdf", true},  {"v1", "/a/v.mp4", true},  {"v1", "/a/v.jpg", true},
        {"m2", "/a/f.pdf", false}, {"m1", "/a/v.mp4", false}, {"m1", "/a/F.pdf", false},
    };
    // Round 0 asks the instance that recorded the files; the drop and load at its end make round 1
    // ask a fresh one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "as recorded" : "after a restart");
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.id) + " " + c.path);
            EXPECT_EQ(SentFiles::I().created(c.id, c.path), c.created);
        }
        sarn::Services::I().drop<sarn::SentFiles>();
        runTask(SentFiles::I().load());
    }

    // Another user of the same machine trusts none of it.
    sarn::ImService::I().userID = QStringLiteral("bob");
    // Asked before and after load: first while ann's entries may still be in memory, then with
    // bob's own empty record.
    EXPECT_FALSE(SentFiles::I().created("m1", "/a/f.pdf"));
    runTask(SentFiles::I().load());
    EXPECT_FALSE(SentFiles::I().created("m1", "/a/f.pdf"));
}

TEST_F(SentFilesTest, KeepsTheMostRecentMessagesOnly) {
    // The bound is inclusive, so one message more than the limit is recorded and just the oldest,
    // m0, falls out.
    for (std::size_t i = 0; i <= SentFiles::kMaxMessages; ++i)
        runTask(SentFiles::I().remember(withFile("m" + std::to_string(i), "/f")));
    EXPECT_FALSE(SentFiles::I().created("m0", "/f"));
    EXPECT_TRUE(SentFiles::I().created("m1", "/f"));
    EXPECT_TRUE(SentFiles::I().created("m" + std::to_string(SentFiles::kMaxMessages), "/f"));
}

TEST_F(SentFilesTest, ABrokenRecordTrustsNothing) {
    // The JSON breaks off before its closing brackets. The entry looks readable, but nothing may
    // be salvaged from it.
    prefs.seed(SentFiles::_key("ann"), "{\"m1\":[\"/a/f.pdf\"");
    runTask(SentFiles::I().load());
    EXPECT_FALSE(SentFiles::I().created("m1", "/a/f.pdf"));
}

} // namespace
