// Window state across runs: frame positions saved and placed again in a new frame (normal,
// maximized, minimized, off the present screen, larger than it), the stored record byte for
// byte, records that are no position, presentation parameters restored into a new window
// with the limits of the key list and the values, and the list containers' subclass.
#include "dialogs/ProfileFunc.h"

#include "app/globals.h"
#include "app/smmsg.h"
#include "pm/os2.h"
#include "tests/kit/faces.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr char kClientClass[] = "ProfileFuncClient";
// The id is also the stored key, written in hexadecimal, which is why the tests look for the key
// "3" after saving such a frame.
constexpr USHORT kFrameId = 3;

// Holds a frame's position as well as its restore rectangle. The defaulted comparison covers all
// four numbers, so one EXPECT_EQ checks the place and the size together.
struct Rect {
    LONG x, y, cx, cy;
    bool operator==(const Rect &) const = default;
};

// GoogleTest finds this through the namespace of Rect and prints a failed comparison as, for
// example, (100,120 400x250) instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Rect &r)
{
    return os << "(" << r.x << "," << r.y << " " << r.cx << "x" << r.cy << ")";
}

// The structure starts at zero, so a query that fills nothing in gives an empty rectangle rather
// than leftovers from the stack.
Rect PosOf(HWND hwnd)
{
    SWP swp{};
    WinQueryWindowPos(hwnd, &swp);
    return {swp.x, swp.y, swp.cx, swp.cy};
}

// The window words are unsigned 16-bit values, while a restore position may be negative. The cast
// through SHORT brings the sign back: the word 0xFF06 becomes -250 and not 65286.
Rect RestoreWordsOf(HWND hwnd)
{
    auto word = [&](LONG i) { return static_cast<LONG>(static_cast<SHORT>(WinQueryWindowUShort(hwnd, i))); };
    return {word(QWS_XRESTORE), word(QWS_YRESTORE), word(QWS_CXRESTORE), word(QWS_CYRESTORE)};
}

// Gives the value exactly as it lies in the profile. The count goes in as the room in the buffer
// and comes back as the length stored; a failed query gives an empty vector, so a missing key and
// an empty value look alike here. With a null key the profile answers with its list of key names,
// which KeysOf takes apart.
std::vector<unsigned char> Stored(HINI hini, const char *app, const char *key)
{
    std::vector<unsigned char> v(512);
    ULONG cb = static_cast<ULONG>(v.size());
    if (!PrfQueryProfileData(hini, app, key, v.data(), &cb))
        cb = 0;
    v.resize(cb);
    return v;
}

// The list is a run of zero-terminated names closed by an empty one, such as "3", "1c", "". The
// step uses keys.back(), which is valid because the body has just added the name at i; for "1c" it
// moves on by three bytes.
std::vector<std::string> KeysOf(HINI hini, const char *app)
{
    std::vector<unsigned char> list = Stored(hini, app, nullptr);
    std::vector<std::string> keys;
    for (size_t i = 0; i < list.size() && list[i] != 0; i += keys.back().size() + 1)
        keys.emplace_back(reinterpret_cast<const char *>(&list[i]));
    return keys;
}

// Asks without inheritance, so a value set on the parent does not show up here. The terminating
// zero of a string value is part of the result, and an empty result means that the window itself
// has no such parameter.
std::string PresParamOf(HWND hwnd, ULONG id)
{
    char buf[300];
    ULONG found = 0;
    const ULONG n = WinQueryPresParam(hwnd, id, 0, &found, sizeof buf, buf, QPF_NOINHERIT);
    return std::string(buf, n);
}

// The anchor block, the message queue and the screen metrics are shared by the whole suite, while
// the profile and the list of frames belong to one test. The profile is also put into hiniWin,
// because the container subclass gets no profile handle from its test, which then looks for the
// stored font in hini_.
class ProfileFunc : public testing::Test {
protected:
    // The directory and the environment are prepared before WinInitialize, so the window system
    // starts with them in place. The metrics are asked for afterwards, since the expected
    // positions are worked out from the real screen and not from fixed numbers.
    static void SetUpTestSuite()
    {
        dir_ = testkit::TempDir("profilefunc");
        mkdir((dir_ + "/cfg").c_str(), 0700);
        setenv("TVREDIT_CONFIG_DIR", (dir_ + "/cfg").c_str(), 1);
        testkit::PrivateRuntimeDir();
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinRegisterClass(hab_, kClientClass, WinDefWindowProc, 0, 0);
        cxScreen_ = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
        cyScreen_ = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
        cyTitle_ = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
        cxBorder_ = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
        cyBorder_ = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
    }
    static void TearDownTestSuite()
    {
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        testkit::RemoveTree(dir_);
    }
    void SetUp() override
    {
        // Every test starts with a window profile of its own, as a first start does.
        const std::string name = dir_ + "/cfg/" +
            testing::UnitTest::GetInstance()->current_test_info()->name() + ".INI";
        hini_ = PrfOpenProfile(hab_, name.c_str());
        ASSERT_NE(hini_, NULLHANDLE);
        hiniWin = hini_;
    }
    // Windows go before the profile, so that no window procedure runs with a closed handle, and
    // hiniWin is cleared before the handle it holds is closed. Frames that a test has closed
    // itself are no longer in the list and are not destroyed twice.
    void TearDown() override
    {
        for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
            WinDestroyWindow(*it);
        hiniWin = NULLHANDLE;
        PrfCloseProfile(hini_);
    }

    // A frame as the window threads make theirs: at a default place, not yet shown.
    HWND Frame(USHORT id = kFrameId, HWND *pClient = nullptr)
    {
        ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX;
        HWND client = NULLHANDLE;
        const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, kClientClass, "", 0,
                                              NULLHANDLE, id, &client);
        EXPECT_NE(frame, NULLHANDLE);
        // A known place that differs from the stored positions used in the tests. A refused
        // restore can then be told by the frame still standing at 30,40 with 320x240, and without
        // SWP_SHOW it stays hidden.
        WinSetWindowPos(frame, HWND_TOP, 30, 40, 320, 240, SWP_MOVE | SWP_SIZE);
        frames_.push_back(frame);
        if (pClient)
            *pClient = client;
        return frame;
    }
    // Ends one simulated run of the program. The frame is also taken out of the list, otherwise
    // TearDown would destroy the same handle again.
    void Close(HWND frame)
    {
        WinDestroyWindow(frame);
        std::erase(frames_, frame);
    }
    // Puts a record into the profile without going through SaveWindowPos, so a test can store
    // flags and sizes of its own choosing. The assertion ends this helper and not the calling
    // test. The cast is needed because the profile call takes a pointer to non-const data.
    void Write(const char *key, const SWP32 &rec)
    {
        ASSERT_TRUE(PrfWriteProfileData(hini_, PRF_APP_WINDOWPOS, key, const_cast<SWP32 *>(&rec),
                                        sizeof rec));
    }

    static inline std::string dir_;
    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
    static inline LONG cxScreen_ = 0, cyScreen_ = 0, cyTitle_ = 0, cxBorder_ = 0, cyBorder_ = 0;
    HINI hini_ = NULLHANDLE;
    // Kept in the order of creation; TearDown walks it backwards.
    std::vector<HWND> frames_;
};

// ---- positions ----------------------------------------------------------------------------

TEST_F(ProfileFunc, PositionsComeBackInANewFrame)
{
    // The normal cases reach to x 500 and y 370. On a smaller screen they would be moved on
    // restoring and the expected rectangles would no longer hold.
    ASSERT_GT(cxScreen_, 500);
    ASSERT_GT(cyScreen_, 400);
    // The desktop's border around the frame and its title bar above stay on the screen.
    const LONG top = cyScreen_ - cyTitle_, bx = cxBorder_;
    struct Case {
        const char *what;
        // For example, on a screen 1000 wide with a border of 4, a frame stored at x 1200 and 400
        // wide comes back at 1000 - 4 - 400 = 596. Its y of -900 becomes -250: the upper edge is
        // then at -250 + 250 = 0, and the title bar just above it can still be reached.
        Rect placed;
        ULONG state;  // SWP_MINIMIZE, SWP_MAXIMIZE or 0
        bool shown;
        // The rectangle of the frame in its normal state. For a minimized or maximized case it is
        // looked for first in the restore words and then, after SWP_RESTORE, as the real position.
        Rect restored;
    } cases[] = {
        {"normal, hidden", {100, 120, 400, 250}, 0, false, {100, 120, 400, 250}},
        {"normal, shown", {100, 120, 400, 250}, 0, true, {100, 120, 400, 250}},
        {"maximized", {60, 70, 300, 200}, SWP_MAXIMIZE, true, {60, 70, 300, 200}},
        {"minimized", {60, 70, 300, 200}, SWP_MINIMIZE, true, {60, 70, 300, 200}},
        {"right of and below the screen", {cxScreen_ + 200, -900, 400, 250}, 0, true,
         {cxScreen_ - bx - 400, -250, 400, 250}},
        {"left of the screen, title bar above it", {-300, cyScreen_ - 100, 200, 150}, 0, true,
         {bx, top - 150, 200, 150}},
        {"larger than the screen", {-50, 0, cxScreen_ + 100, cyScreen_ + 100}, 0, true,
         {bx, cyBorder_, cxScreen_ - 2 * bx, top - cyBorder_}},
        {"maximized, restore rectangle off the screen", {-5000, 9000, 300, 200}, SWP_MAXIMIZE,
         true, {bx, top - 200, 300, 200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HWND frame = Frame();
        // The place is set before the state, so that it becomes the rectangle the minimized or
        // maximized frame goes back to.
        WinSetWindowPos(frame, HWND_TOP, c.placed.x, c.placed.y, c.placed.cx, c.placed.cy,
                        SWP_MOVE | SWP_SIZE | (c.shown ? SWP_SHOW : 0));
        // The zeros are no position: without SWP_MOVE and SWP_SIZE only the state flag takes
        // effect.
        if (c.state)
            WinSetWindowPos(frame, NULLHANDLE, 0, 0, 0, 0, c.state);
        ASSERT_TRUE(SaveWindowPos(frame, hini_));
        // The next frame has the same id and finds the record by it, as a new start of the program
        // would.
        Close(frame);

        frame = Frame();
        ASSERT_TRUE(RestoreWindowPos(frame, hini_));
        const ULONG style = WinQueryWindowULong(frame, QWL_STYLE);
        EXPECT_EQ(WinIsWindowVisible(frame) != FALSE, c.shown);
        EXPECT_EQ((style & WS_MAXIMIZED) != 0, c.state == SWP_MAXIMIZE);
        EXPECT_EQ((style & WS_MINIMIZED) != 0, c.state == SWP_MINIMIZE);
        // A maximized frame covers the full screen from 0,0, without the room for border and title
        // bar that a normal frame has to leave.
        if (c.state == SWP_MAXIMIZE) {
            EXPECT_EQ(PosOf(frame), (Rect{0, 0, cxScreen_, cyScreen_}));
        }
        if (c.state) {
            EXPECT_EQ(RestoreWordsOf(frame), c.restored);
            // Saved again while still minimized or maximized: the same rectangle.
            ASSERT_TRUE(SaveWindowPos(frame, hini_));
            // Brings the frame back to its restore rectangle, so the position check below serves
            // the cases with a state as well as those without.
            WinSetWindowPos(frame, NULLHANDLE, 0, 0, 0, 0, SWP_RESTORE);
        }
        EXPECT_EQ(PosOf(frame), c.restored);
        Close(frame);
        // This run reads the record saved from the frame that was still minimized or maximized.
        // Had that save taken the screen's rectangle or the minimized place, the restore words
        // would be wrong now although the first run was right.
        if (c.state) {
            frame = Frame();
            ASSERT_TRUE(RestoreWindowPos(frame, hini_));
            EXPECT_EQ(RestoreWordsOf(frame), c.restored) << "second run";
            Close(frame);
        }
    }
}

// The window manager's buttons and task list change the state without the program.
TEST_F(ProfileFunc, TheDesktopsOwnMinimizeAndMaximizeAreStored)
{
    const Rect normal{100, 120, 400, 250};
    // The desktop's change may reach the window later than the call that causes it, so the style
    // is waited for. Both state bits are masked and compared together; passing 0 therefore demands
    // that the frame is neither minimized nor maximized.
    auto styleIs = [](HWND h, ULONG bits) {
        return testkit::WaitUntil([&] {
            return (WinQueryWindowULong(h, QWL_STYLE) & (WS_MINIMIZED | WS_MAXIMIZED)) == bits;
        });
    };
    HWND frame = Frame();
    WinSetWindowPos(frame, HWND_TOP, normal.x, normal.y, normal.cx, normal.cy,
                    SWP_MOVE | SWP_SIZE | SWP_SHOW);
    ASSERT_TRUE(pm::testkit::InjectDesktopState(frame, SWP_MAXIMIZE));
    ASSERT_TRUE(styleIs(frame, WS_MAXIMIZED));
    // The program made no maximizing call of its own here, yet the restore words must hold the
    // place the frame had before.
    EXPECT_EQ(RestoreWordsOf(frame), normal);
    ASSERT_TRUE(SaveWindowPos(frame, hini_));
    Close(frame);
    frame = Frame();
    ASSERT_TRUE(RestoreWindowPos(frame, hini_));
    EXPECT_TRUE(styleIs(frame, WS_MAXIMIZED));
    EXPECT_EQ(RestoreWordsOf(frame), normal);

    // Restored by the desktop: neither state is stored any more.
    ASSERT_TRUE(pm::testkit::InjectDesktopState(frame, SWP_MINIMIZE));
    ASSERT_TRUE(styleIs(frame, WS_MINIMIZED));
    ASSERT_TRUE(pm::testkit::InjectDesktopState(frame, SWP_RESTORE));
    ASSERT_TRUE(styleIs(frame, 0));
    ASSERT_TRUE(SaveWindowPos(frame, hini_));
    SWP32 rec{};
    ULONG cb = sizeof rec;
    ASSERT_TRUE(PrfQueryProfileData(hini_, PRF_APP_WINDOWPOS, "3", &rec, &cb));
    // The frame was restored from a maximized record and then minimized and restored by the
    // desktop. A state flag left over from either step would bring it back in the wrong state at
    // the next start.
    EXPECT_EQ(rec.fl & (SWP_MINIMIZE | SWP_MAXIMIZE), 0u);

    // Minimized by the program, maximized and restored by the desktop.
    WinSetWindowPos(frame, HWND_TOP, normal.x, normal.y, normal.cx, normal.cy,
                    SWP_MOVE | SWP_SIZE | SWP_MINIMIZE);
    // The desktop goes straight from minimized to maximized. The restore words must still hold the
    // normal rectangle and not the place of the minimized frame.
    ASSERT_TRUE(pm::testkit::InjectDesktopState(frame, SWP_MAXIMIZE));
    ASSERT_TRUE(styleIs(frame, WS_MAXIMIZED));
    EXPECT_EQ(RestoreWordsOf(frame), normal);
    ASSERT_TRUE(pm::testkit::InjectDesktopState(frame, SWP_RESTORE));
    ASSERT_TRUE(styleIs(frame, 0));
}

TEST_F(ProfileFunc, TheRecordIs36BytesWithoutHandles)
{
    HWND frame = Frame();
    WinSetWindowPos(frame, HWND_TOP, 100, 120, 400, 250, SWP_MOVE | SWP_SIZE);
    ASSERT_TRUE(SaveWindowPos(frame, hini_));
    // Numbers are stored with the low byte first: a width of 400 is 0x190 and appears as 0x90,
    // 0x01. Five fields of four bytes and sixteen zero bytes make 36. The zeros cover the fields
    // for window handles, which would mean nothing in another run.
    const std::vector<unsigned char> hidden = {
        0x10, 0, 0, 0,     // fl: SWP_HIDE
        0xFA, 0, 0, 0,     // cy 250
        0x90, 0x01, 0, 0,  // cx 400
        0x78, 0, 0, 0,     // y 120
        0x64, 0, 0, 0,     // x 100
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Stored(hini_, PRF_APP_WINDOWPOS, "3"), hidden);
    EXPECT_EQ(KeysOf(hini_, PRF_APP_WINDOWPOS), std::vector<std::string>{"3"});

    // Maximized: the state flag, and the rectangle it goes back to, not the screen's.
    WinSetWindowPos(frame, NULLHANDLE, 0, 0, 0, 0, SWP_MAXIMIZE);
    ASSERT_TRUE(SaveWindowPos(frame, hini_));
    // Starting from the hidden record shows that nothing else may differ: the position and size
    // bytes must still say 100, 120, 400 and 250 while the frame itself fills the screen.
    std::vector<unsigned char> maximized = hidden;
    maximized[1] = 0x08; // 0x0810: SWP_MAXIMIZE | SWP_HIDE
    EXPECT_EQ(Stored(hini_, PRF_APP_WINDOWPOS, "3"), maximized);

    // Ids are written in lower-case hexadecimal without leading zeros.
    const HWND other = Frame(0x1C);
    ASSERT_TRUE(SaveWindowPos(other, hini_));
    EXPECT_EQ(Stored(hini_, PRF_APP_WINDOWPOS, "1c").size(), 36u);
}

TEST_F(ProfileFunc, WhatIsNoPositionLeavesTheFrameToItsCaller)
{
    // Saving with id 0 is tried first, while the profile is still empty, so the empty key list
    // proves that nothing was written under another name either.
    const HWND noId = Frame(0);
    EXPECT_FALSE(SaveWindowPos(noId, hini_));
    EXPECT_TRUE(KeysOf(hini_, PRF_APP_WINDOWPOS).empty()) << "frame id 0 saved";
    const HWND frame = Frame();
    EXPECT_FALSE(SaveWindowPos(NULLHANDLE, hini_));
    EXPECT_FALSE(SaveWindowPos(frame, NULLHANDLE));
    EXPECT_FALSE(RestoreWindowPos(frame, NULLHANDLE));
    EXPECT_FALSE(RestoreWindowPos(frame, hini_)) << "first start: nothing stored";

    SWP32 good{};
    good.fl = SWP_SHOW;
    good.x = 200, good.y = 210, good.cx = 300, good.cy = 220;
    // A good record under the key "0" makes sure that the refusal comes from the frame's id and
    // not from a missing entry.
    Write("0", good);
    EXPECT_FALSE(RestoreWindowPos(noId, hini_)) << "frame id 0 restored";

    // A width of zero makes the record unusable, although its length and its other fields are
    // those of a good one.
    SWP32 empty = good;
    empty.cx = 0;
    Write("3", empty);
    EXPECT_FALSE(RestoreWindowPos(frame, hini_));
    // Twenty bytes hold fl, cy, cx, y and x, so the whole position is there. It is refused all the
    // same, because the length is not that of a full record.
    ASSERT_TRUE(PrfWriteProfileData(hini_, PRF_APP_WINDOWPOS, "3", &good, 20));
    EXPECT_FALSE(RestoreWindowPos(frame, hini_)) << "a short record";
    unsigned char longer[40] = {};
    // The first 36 bytes are a valid record and four more follow. The refusal shows that the
    // length has to match exactly, not just be sufficient.
    std::memcpy(longer, &good, sizeof good);
    ASSERT_TRUE(PrfWriteProfileData(hini_, PRF_APP_WINDOWPOS, "3", longer, sizeof longer));
    EXPECT_FALSE(RestoreWindowPos(frame, hini_)) << "a longer record";
    // None of the refused records may have touched the frame. The records ask for SWP_SHOW, so one
    // applied in part would also show up as a visible window.
    EXPECT_EQ(PosOf(frame), (Rect{30, 40, 320, 240}));
    EXPECT_FALSE(WinIsWindowVisible(frame));
}

TEST_F(ProfileFunc, AStoredPositionNeverActivatesItsFrame)
{
    // Another window is active at first, so that a change of activation by the restore can be
    // seen.
    const HWND user = Frame(1);
    WinSetWindowPos(user, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE);
    ASSERT_EQ(WinQueryActiveWindow(HWND_DESKTOP), user);
    SWP32 rec{};
    // Of these flags only SWP_SHOW may have its effect. The others are put into the record as a
    // profile might contain them.
    rec.fl = SWP_SHOW | SWP_ACTIVATE | SWP_DEACTIVATE | SWP_NOADJUST;
    rec.x = 200, rec.y = 210, rec.cx = 300, rec.cy = 220;
    Write("3", rec);
    const HWND frame = Frame();
    ASSERT_TRUE(RestoreWindowPos(frame, hini_));
    EXPECT_TRUE(WinIsWindowVisible(frame));
    EXPECT_EQ(PosOf(frame), (Rect{200, 210, 300, 220}));
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), user);

    // A frame that is maximized when a normal position is applied comes back to normal.
    WinSetWindowPos(frame, NULLHANDLE, 0, 0, 0, 0, SWP_MAXIMIZE);
    // The record carries no state flag. Applying it must therefore take the maximized state away
    // and not just set the position underneath.
    ASSERT_TRUE(RestoreWindowPos(frame, hini_));
    EXPECT_EQ(WinQueryWindowULong(frame, QWL_STYLE) & (WS_MAXIMIZED | WS_MINIMIZED), 0u);
    EXPECT_EQ(PosOf(frame), (Rect{200, 210, 300, 220}));
}

// ---- presentation parameters -----------------------------------------------------------

TEST_F(ProfileFunc, PresentationParametersComeBackInANewWindow)
{
    HWND client = NULLHANDLE;
    HWND frame = Frame(2, &client);
    // The profile section is named after the client's id and the window's own id, four hexadecimal
    // digits each: 0x8008 and 1012, which is 0x03f4, give "800803f4". The frame's id takes no part
    // in it.
    HWND text = WinCreateWindow(client, WC_STATIC, "", WS_VISIBLE, 0, 0, 50, 20, client,
                                HWND_TOP, 1012, nullptr, nullptr);
    ASSERT_NE(text, NULLHANDLE);
    EXPECT_FALSE(SavePresParam(text, 0, PP_FONTNAMESIZE, hini_)) << "nothing set yet";
    EXPECT_TRUE(KeysOf(hini_, "800803f4").empty());
    EXPECT_FALSE(SetPresParam(text, 0, hini_));

    const char font[] = "12.Courier";
    const ULONG rgb = 0x336699;
    WinSetPresParam(text, PP_FONTNAMESIZE, sizeof font, const_cast<char *>(font));
    // Set on the client and not on the text window, which inherits it. Saving it for the text
    // window must store the value in effect there.
    WinSetPresParam(client, PP_BACKGROUNDCOLOR, sizeof rgb, const_cast<ULONG *>(&rgb));
    // The second argument is 99 here and 0 in the next call, and both values end up in the same
    // section.
    ASSERT_TRUE(SavePresParam(text, 99, PP_FONTNAMESIZE, hini_));
    ASSERT_TRUE(SavePresParam(text, 0, PP_BACKGROUNDCOLOR, hini_)) << "an inherited value";
    // The keys are the attribute numbers in eight hexadecimal digits, 3 for the background colour
    // and 15 for the font.
    EXPECT_EQ(KeysOf(hini_, "800803f4"), (std::vector<std::string>{"00000003", "0000000f"}));
    const auto stored = Stored(hini_, "800803f4", "0000000f");
    EXPECT_EQ(std::string(stored.begin(), stored.end()), std::string(font, sizeof font));
    Close(frame);

    frame = Frame(2, &client);
    text = WinCreateWindow(client, WC_STATIC, "", WS_VISIBLE, 0, 0, 50, 20, client, HWND_TOP,
                           1012, nullptr, nullptr);
    EXPECT_TRUE(SetPresParam(text, 99, hini_));
    EXPECT_EQ(PresParamOf(text, PP_FONTNAMESIZE), std::string(font, sizeof font));
    // The inherited colour has become the text window's own, since PresParamOf does not look at
    // parents. The new client, which was given no colour, must still have none.
    EXPECT_EQ(PresParamOf(text, PP_BACKGROUNDCOLOR),
              std::string(reinterpret_cast<const char *>(&rgb), sizeof rgb));
    EXPECT_EQ(PresParamOf(client, PP_BACKGROUNDCOLOR), "") << "only the window's own";
    EXPECT_FALSE(SavePresParam(text, 0, PP_FONTNAMESIZE, NULLHANDLE));
    EXPECT_FALSE(SetPresParam(text, 0, NULLHANDLE));
}

TEST_F(ProfileFunc, OnlyTheKeysThatFitAndTheValuesThatFitAreRestored)
{
    HWND client = NULLHANDLE;
    Frame(2, &client);
    const HWND a = WinCreateWindow(client, WC_STATIC, "", 0, 0, 0, 9, 9, client, HWND_TOP,
                                   0x11, nullptr, nullptr);
    const HWND b = WinCreateWindow(client, WC_STATIC, "", 0, 0, 0, 9, 9, client, HWND_TOP,
                                   0x12, nullptr, nullptr);

    // Ten attributes: the key list read back holds eight of them.
    for (ULONG id = 1; id <= 10; ++id) {
        char key[9];
        std::snprintf(key, sizeof key, "%08lx", static_cast<unsigned long>(id));
        // A different value of four bytes for each attribute, so a restored one is recognized by
        // its length.
        ULONG value = 0x100 + id;
        ASSERT_TRUE(PrfWriteProfileData(hini_, "80080011", key, &value, sizeof value));
    }
    // The order is taken from the profile and not assumed, because the first eight keys in that
    // order are the ones expected to be restored. A key takes nine bytes with its zero, so ten of
    // them are well within the buffer of Stored.
    const std::vector<std::string> keys = KeysOf(hini_, "80080011");
    ASSERT_EQ(keys.size(), 10u);
    EXPECT_TRUE(SetPresParam(a, 0, hini_));
    for (size_t i = 0; i < keys.size(); ++i) {
        const ULONG id = std::stoul(keys[i], nullptr, 16);
        EXPECT_EQ(PresParamOf(a, id).size(), i < 8 ? 4u : 0u) << keys[i];
    }

    // Values and keys that are no attribute are skipped, the rest applied.
    const std::string at80(79, 'x'), over80(80, 'y');
    struct Entry {
        const char *key;
        std::string value; // with its zero
        bool applied;
    } entries[] = {
        {"00000001", at80, true},
        {"00000002", over80, false},
        {"00000003", "", false},
        {"font", "9.Helv", false},
        {"100000004", "9.Helv", false},
    };
    // The empty value is written with length 0, not as a single zero byte, so the restore meets a
    // key without data.
    for (const Entry &e : entries)
        ASSERT_TRUE(PrfWriteProfileData(hini_, "80080012", e.key, const_cast<char *>(e.value.c_str()),
                                        e.value.empty() ? 0 : static_cast<ULONG>(e.value.size() + 1)));
    EXPECT_TRUE(SetPresParam(b, 0, hini_));
    EXPECT_EQ(PresParamOf(b, 1), at80 + '\0');
    // 4 and 15 are what careless reading of the last two keys would give: "100000004" cut to 32
    // bits is 4, and "font" read up to its first letter that is no hexadecimal digit is 0xf, which
    // is 15.
    for (ULONG id : {2u, 3u, 4u, 15u})
        EXPECT_EQ(PresParamOf(b, id), "") << id;

    // What was applied counts, also when a later value is skipped.
    ASSERT_TRUE(PrfWriteProfileData(hini_, "80080013", "00000001", const_cast<char *>(at80.c_str()), 80));
    ASSERT_TRUE(PrfWriteProfileData(hini_, "80080013", "00000009", const_cast<char *>(over80.c_str()), 81));
    const HWND d = WinCreateWindow(client, WC_STATIC, "", 0, 0, 0, 9, 9, client, HWND_TOP,
                                   0x13, nullptr, nullptr);
    EXPECT_TRUE(SetPresParam(d, 0, hini_));

    // A null value deletes the key, and with it the one entry of this section that could be
    // applied. The window below has the same id as b and so reads the same section.
    ASSERT_TRUE(PrfWriteProfileData(hini_, "80080012", "00000001", nullptr, 0));
    const HWND c = WinCreateWindow(client, WC_STATIC, "", 0, 0, 0, 9, 9, client, HWND_TOP,
                                   0x12, nullptr, nullptr);
    EXPECT_FALSE(SetPresParam(c, 0, hini_)) << "nothing could be applied";
}

// ---- the list containers' subclass -------------------------------------------------------

std::vector<ULONG> g_passed;
// The container's own window procedure, to which Recorder passes everything on. It has to be set
// before the next message reaches Recorder.
PFNWP g_cnrProc = nullptr;

// Stands between CnrListWndProc and the real container and notes what the subclass lets through.
// It picks out three messages, since a container receives many others that would make the expected
// list depend on its inner workings.
MRESULT EXPENTRY Recorder(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_PRESPARAMCHANGED || msg == SM_SETOLDWNDPROC || msg == WM_USER + 7)
        g_passed.push_back(msg);
    return g_cnrProc(hwnd, msg, mp1, mp2);
}

TEST_F(ProfileFunc, ListContainersStoreTheirFontAndFitTheirIcons)
{
    testkit::TraceCapture trace;
    ASSERT_TRUE(trace.ok());
    HWND client = NULLHANDLE;
    Frame(3, &client);
    const HWND cnr = WinCreateWindow(client, WC_CONTAINER, "", WS_VISIBLE, 0, 0, 200, 150,
                                     client, HWND_TOP, 1020, nullptr, nullptr);
    ASSERT_NE(cnr, NULLHANDLE);
    // What the container had before is what the subclass hands every message to.
    g_cnrProc = WinSubclassWindow(cnr, Recorder);
    // The chain is now CnrListWndProc, Recorder, container. The replaced procedure, Recorder, is
    // handed to the subclass by SM_SETOLDWNDPROC below.
    const PFNWP previous = WinSubclassWindow(cnr, CnrListWndProc);
    WinSendMsg(cnr, WM_USER + 6, nullptr, nullptr); // before the hand-over: nowhere to go
    WinSendMsg(cnr, SM_SETOLDWNDPROC, reinterpret_cast<MPARAM>(previous), nullptr);
    WinSendMsg(cnr, WM_USER + 7, nullptr, nullptr);

    auto iconSize = [&] {
        CNRINFO ci{};
        WinSendMsg(cnr, CM_QUERYCNRINFO, &ci, MPFROMSHORT(sizeof ci));
        return std::pair{ci.slBitmapOrIcon.cx, ci.slBitmapOrIcon.cy};
    };
    // Measures the font the container really draws with, so the expected icon size follows the
    // fonts of the machine.
    auto emHeight = [&] {
        FONTMETRICS fm{};
        const HPS hps = WinGetPS(cnr);
        GpiQueryFontMetrics(hps, sizeof fm, &fm);
        WinReleasePS(hps);
        return fm.lEmHeight;
    };
    struct Case {
        const char *font;
        bool large;
    } cases[] = {{"30.Helv", true}, {"6.Helv", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.font);
        // Drops the output of the pass before, so the line looked for below must come from this
        // font change.
        trace.Clear();
        WinSetPresParam(cnr, PP_FONTNAMESIZE, static_cast<ULONG>(std::strlen(c.font) + 1),
                        const_cast<char *>(c.font));
        // The test makes no save call: the subclass has stored the font on its own when the
        // parameter changed. The section name comes from id 1020, which is 0x03fc.
        const auto stored = Stored(hini_, "800803fc", "0000000f");
        EXPECT_EQ(std::string(stored.begin(), stored.end()), std::string(c.font) + '\0');
        const LONG em = emHeight();
        // First makes sure that the two fonts really lie on either side of the minimum; otherwise
        // one branch of the size rule would go untested.
        EXPECT_EQ(em > CY_CNRICON_MIN, c.large) << em;
        // The icons are square and as high as the font, but not smaller than CY_CNRICON_MIN.
        const LONG want = c.large ? em : CY_CNRICON_MIN;
        EXPECT_EQ(iconSize(), (std::pair<LONG, LONG>{want, want}));
        EXPECT_TRUE(trace.Contains("fm.lEmHeight = " + std::to_string(em)));
    }
    // The font change is passed on once per font, and SM_SETOLDWNDPROC is missing because the
    // subclass keeps it to itself.
    EXPECT_EQ(g_passed, (std::vector<ULONG>{WM_USER + 7, WM_PRESPARAMCHANGED, WM_PRESPARAMCHANGED}));
}

} // namespace
