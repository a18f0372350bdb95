// The subject of a file attach: the chosen file's name as the BBS writes it, or a box that
// says why it cannot be, never a name cut short.
#include "editor/attachname.h"

#include "app/globals.h"
#include "pm/os2.h"
#include "resources/ids.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// Runs AttachFileName over a table of paths and size limits, with one drive letter mapped to a
// temporary directory. Each round checks the return value, the buffer the call rewrites in place,
// and the message boxes recorded meanwhile. The message module is loaded first, because the
// expected box texts are read from it.
TEST(AttachName, TheBbsFormOrABoxThatSaysWhy)
{
    const std::string dir = testkit::TempDir("attachname");
    mkdir((dir + "/cfg").c_str(), 0700);
    mkdir((dir + "/Files").c_str(), 0700);
    setenv("TVREDIT_CONFIG_DIR", (dir + "/cfg").c_str(), 1);
    setenv("TVREDIT_DRIVES", ("F=" + dir + "/Files").c_str(), 1);
    testkit::PrivateRuntimeDir();
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    CHAR szFail[64];
    ASSERT_EQ(DosLoadModule(szFail, sizeof szFail, "TVREDIT", &hmodString), NO_ERROR);

    // With the drive prefix this makes 83 characters, too many for a limit of 70.
    const std::string longName(80, 'n');
    struct {
        std::string file;
        // The limit counts the terminating zero: F:\NODELIST.ZIP has 15 characters, so 16 is
        // enough and 15 is not.
        ULONG cbSubj;
        BOOL ok;
        std::string subject;    // what pszFile holds afterwards
        ULONG idBox;            // 0: none
    } cases[] = {
        {dir + "/Files/NODELIST.ZIP", 70, TRUE, "F:\\NODELIST.ZIP", 0},
        {dir + "/Files/NODELIST.ZIP", 15, FALSE, dir + "/Files/NODELIST.ZIP", IDMSG_ATTACHTOOLONG},
        {dir + "/Files/NODELIST.ZIP", 16, TRUE, "F:\\NODELIST.ZIP", 0},  // exactly fits
        {dir + "/Files/" + longName, 70, FALSE, dir + "/Files/" + longName, IDMSG_ATTACHTOOLONG},
        {"/elsewhere/x.zip", 70, FALSE, "/elsewhere/x.zip", IDMSG_ATTACHNODRIVE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file + " into " + std::to_string(c.cbSubj));
        testkit::MessageBoxes boxes;
        // The answer is queued before the call, so a box that comes up finds its reply waiting.
        boxes.AnswerNext({MBID_OK});
        CHAR szFile[CCHMAXPATH];
        std::snprintf(szFile, sizeof szFile, "%s", c.file.c_str());
        EXPECT_EQ(AttachFileName(NULLHANDLE, szFile, c.cbSubj), c.ok);
        // On failure the buffer must still hold the full original path.
        EXPECT_EQ(std::string(szFile), c.subject);
        const auto shown = boxes.Records();
        if (c.idBox == 0) {
            EXPECT_TRUE(shown.empty());
        } else {
            CHAR szWant[512] = {};
            WinLoadMessage(hab, hmodString, c.idBox, sizeof szWant, szWant);
            // Stops here unless there is exactly one box, since the next line indexes the first
            // record.
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, szWant);
        }
    }

    DosFreeModule(hmodString);
    // The handle is a global, so it must not keep naming the freed module.
    hmodString = NULLHANDLE;
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    unsetenv("TVREDIT_DRIVES");
    testkit::RemoveTree(dir);
}

} // namespace
