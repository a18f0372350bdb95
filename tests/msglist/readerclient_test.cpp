/* The tests' stand-in reader: it is the program's reader while it lives, and records each
 * command with the window pointers it had when the command came. */
#include "tests/kit/readerclient.h"

#include "app/globals.h"
#include "resources/ids.h"

#include <gtest/gtest.h>

namespace {

// Posts one command and sends another to the window the helper puts in hwndMain, then reads back
// what was recorded, including two window pointers set before either command was given. The inner
// block bounds the helper's life, so both globals can be checked for null while the queue still
// exists.
TEST(ReaderClient, RecordsCommandsWithTheirPointersAndStandsInForTheReader)
{
    testkit::PrivateRuntimeDir();
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    {
        testkit::ReaderClient reader;
        ASSERT_TRUE(reader.ok());
        EXPECT_EQ(hwndMain, reader.client());
        EXPECT_EQ(hwndMainFrame, reader.frame());

        static int area, text;
        WinSetWindowPtr(hwndMain, QWP_READERAREA, &area);
        WinSetWindowPtr(hwndMain, QWP_READERTEXT, &text);
        WinPostMsg(hwndMain, WM_COMMAND, MPFROMSHORT(IDM_MESSAGE), MPFROMLONG(7));
        // This send overtakes nothing the test relies on: each command is awaited by its own id,
        // whichever of the two is recorded first.
        WinSendMsg(hwndMain, WM_COMMAND, MPFROMSHORT(1204), nullptr);
        ASSERT_TRUE(reader.WaitForCount(1204, 1));
        ASSERT_TRUE(reader.WaitForCount(IDM_MESSAGE, 1));

        auto told = reader.Last(IDM_MESSAGE);
        EXPECT_EQ(LONGFROMMP(told->mp2), 7);
        EXPECT_EQ(told->area, &area);
        EXPECT_EQ(told->text, &text);
        EXPECT_EQ(told->message, nullptr);
        EXPECT_EQ(told->msgNum, 0u);
        EXPECT_EQ(reader.Count(1205), 0u);
        reader.Clear();
        EXPECT_TRUE(reader.Received().empty());
    }
    EXPECT_EQ(hwndMain, NULLHANDLE);
    EXPECT_EQ(hwndMainFrame, NULLHANDLE);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

} // namespace
