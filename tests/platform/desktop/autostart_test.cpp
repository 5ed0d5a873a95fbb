/*
 * Exercises the desktop entry that starts the program at login, using a temporary folder in place
 * of the user's own. The entry is switched on, read back from disk, hidden and removed, and the
 * reported state is compared with the file after these steps. Further tests cover a folder that
 * can't be made and the quoting of the program path in the `Exec` line.
 */
#include "platform/autostart.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using platform::SystemAutostart;
using testing_support::runTask;

// Gives the text after the first `Exec=`, whose length is the 5 being skipped, or an empty array
// when no line starts with it.
QByteArray execLineOf(const QByteArray &entry) {
    for (const QByteArray &line : entry.split('\n'))
        if (line.startsWith("Exec=")) return line.mid(5);
    return {};
}

TEST(Autostart, TheEntryIsWrittenReadBackAndRemoved) {
    QTemporaryDir home;
    SystemAutostart autostart(home.filePath("autostart"));
    EXPECT_FALSE(runTask(autostart.isEnabled()));
    EXPECT_TRUE(runTask(autostart.set(true)));
    EXPECT_TRUE(runTask(autostart.isEnabled()));
    QFile entry(autostart.entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    entry.close();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    // Index 3 is the fourth line of the entry, so this also fails if `Exec` moves to another line.
    EXPECT_EQ(execLineOf(text),
              SystemAutostart::desktopEntry(QCoreApplication::applicationFilePath())
                  .split('\n')[3]
                  .mid(5));

    // Switched off in the desktop's own settings.
    ASSERT_TRUE(entry.open(QIODevice::Append));
    // The file still exists after this, so `isEnabled` has to read its content and not just look
    // for it.
    entry.write("Hidden=true\n");
    entry.close();
    EXPECT_FALSE(runTask(autostart.isEnabled()));

    // `set` answers with the resulting state, so false here means switched off, not failed.
    EXPECT_FALSE(runTask(autostart.set(false)));
    EXPECT_FALSE(QFile::exists(autostart.entryPath()));
    EXPECT_FALSE(runTask(autostart.set(false))) << "removing a missing entry is no failure";
}

TEST(Autostart, AnUnwritableFolderIsReportedToTheCaller) {
    QTemporaryDir home;
    QFile blocker(home.filePath("autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    SystemAutostart autostart(home.filePath("autostart"));
    // Creating the entry needs a folder at this path, and the file holding that name makes it
    // impossible.
    EXPECT_THROW(runTask(autostart.set(true)), kit::PlatformException);
}

// Two layers of escaping apply. The quoted argument needs a backslash before a dollar sign,
// backtick, quote or backslash, and the entry's string format then doubles each of those
// backslashes. A `$` therefore becomes `\\$`, and a single backslash becomes four. A percent sign
// is doubled because `%u` would otherwise be read as a field code.
TEST(Autostart, TheProgramPathIsQuotedSoThatItRunsNothingElse) {
    const struct {
        const char *path;
        const char *exec;
    } cases[] = {
        {"/opt/sarn/wirrel", R"("/opt/sarn/wirrel")"},
        {"/home/a b/wirrel", R"("/home/a b/wirrel")"},
        {"/x/$(rm -rf ~)/wirrel", R"("/x/\\$(rm -rf ~)/wirrel")"},
        {"/x/`id`/w", R"("/x/\\`id\\`/w")"},
        {R"(/x/"q"/w)", R"("/x/\\"q\\"/w")"},
        {R"(/x/back\slash)", R"("/x/back\\\\slash")"},
        {"/x/100%u/w", R"("/x/100%%u/w")"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(execLineOf(SystemAutostart::desktopEntry(QString::fromUtf8(c.path))),
                  QByteArray(c.exec))
            << c.path;
}

} // namespace
