/* A drop-down combination box placed with the height of its list (as PM counts it) shows its
 * one line at the top of the rectangle; a simple box shows its list and takes it all. */
#include "pm/os2.h"
#include "pm/win/pmdlg.h"
#include "tests/kit/faces.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

namespace {

class ComboLine : public testing::Test {
protected:
    void SetUp() override
    {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
        WinRegisterClass(hab_, "ComboLineHost", WinDefWindowProc, 0, 0);
        frame_ = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "ComboLineHost", "", 0,
                                    NULLHANDLE, 0, &client_);
        ASSERT_NE(frame_, NULLHANDLE);
        WinSetWindowPos(frame_, HWND_TOP, 10, 10, 400, 300, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    }
    void TearDown() override
    {
        WinDestroyWindow(frame_);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }

    HWND Box(ULONG style, LONG y, LONG cy)
    {
        HWND h = WinCreateWindow(client_, WC_COMBOBOX, "", WS_VISIBLE | style, 10, y, 200, cy,
                                 client_, HWND_TOP, 1013, nullptr, nullptr);
        EXPECT_NE(h, NULLHANDLE);
        return h;
    }

    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
    HWND frame_ = NULLHANDLE, client_ = NULLHANDLE;
};

TEST_F(ComboLine, DropDownShowsOneLineAtTheTopSimpleTakesItsRectangle)
{
    struct Case {
        ULONG style;
        bool oneLine;
    } const cases[] = {{CBS_DROPDOWN, true}, {CBS_DROPDOWNLIST, true}, {CBS_SIMPLE, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        const HWND box = Box(c.style, 20, 150);
        ASSERT_TRUE(testkit::WaitUntil([&] { return pm::testkit::FaceShown(box); }));
        /* The face's own bottom row is there; 120 rows up it is only for the simple box. */
        EXPECT_NE(pm::testkit::FacePixel(box, 5, 2), -1);
        EXPECT_EQ(pm::testkit::FacePixel(box, 5, 120) == -1, c.oneLine);
        /* A larger font makes the line taller, still not the rectangle. */
        const char font[] = "24.Helv";
        WinSetPresParam(box, PP_FONTNAMESIZE, sizeof font, const_cast<char *>(font));
        EXPECT_EQ(pm::testkit::FacePixel(box, 5, 140) == -1, c.oneLine);
        WinDestroyWindow(box);
    }
}

} // namespace
