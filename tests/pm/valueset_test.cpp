/* The value set: its messages on a real control, selection and entering by the user's mouse
 * and keys with the row and column of the item, disabled items out of the user's reach, and
 * Tab leaving the control. The grid is the reader's: 1 row of 5 icon columns. */
#include "pm/display/widgetwin.h"
#include "pm/os2.h"
#include "pm/win/pmvs.h"
#include "pm/win/resource.h"
#include "pm/win/win_internal.h"
#include "tests/kit/faces.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pm {
void RegisterValueSetClass();
}

namespace {

constexpr ULONG kVsId = 1018;
constexpr LONG kWidth = 250;
constexpr LONG kHeight = 50;
constexpr int kColumns = 5;

struct Note {
    USHORT code;
    int row, col;
    bool operator==(const Note &) const = default;
};
std::vector<Note> g_notes;
std::vector<USHORT> g_ownerKeys;

MRESULT EXPENTRY OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CONTROL && SHORT1FROMMP(mp1) == kVsId) {
        const USHORT code = SHORT2FROMMP(mp1);
        if (code == VN_SELECT || code == VN_ENTER)
            g_notes.push_back({code, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2)});
        return nullptr;
    }
    if (msg == WM_CHAR) {
        if (!(SHORT1FROMMP(mp1) & KC_KEYUP))
            g_ownerKeys.push_back(SHORT2FROMMP(mp2));
        return MRFROMLONG(TRUE);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MPARAM Item(int row, int col)
{
    return MPFROM2SHORT(row, col);
}

ULONG Send(HWND h, ULONG msg, MPARAM mp1 = nullptr, MPARAM mp2 = nullptr)
{
    return LONGFROMMR(WinSendMsg(h, msg, mp1, mp2));
}

/* The middle of an item, from the bottom left of the control. */
LONG CenterX(int col)
{
    return kWidth * (2 * col - 1) / (2 * kColumns);
}
constexpr LONG kCenterY = kHeight / 2;

class ValueSetTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinRegisterClass(hab_, "VsOwner", OwnerProc, 0, 0);
        pm::RegisterValueSetClass();
    }
    static void TearDownTestSuite()
    {
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }
    void SetUp() override
    {
        owner_ = WinCreateWindow(HWND_OBJECT, "VsOwner", "", 0, 0, 0, 0, 0, NULLHANDLE,
                                 HWND_TOP, 1, nullptr, nullptr);
        VSCDATA cd{sizeof(VSCDATA), 1, kColumns};
        /* As the reader and the editor make it: on their own thread, the window going to the
         * display thread by its class. */
        vs_ = WinCreateWindow(HWND_DESKTOP, WC_VALUESET, "", WS_VISIBLE | VS_ICON | VS_ITEMBORDER,
                              50, 50, kWidth, kHeight, owner_, HWND_TOP, kVsId, &cd, nullptr);
        ASSERT_NE(vs_, NULLHANDLE);
        ASSERT_NE(pm::WindowThread(vs_), pm::WindowThread(owner_));
        icon_ = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 111);
        ASSERT_NE(icon_, NULLHANDLE);
        g_notes.clear();
        g_ownerKeys.clear();
    }
    void TearDown() override
    {
        WinDestroyWindow(vs_);
        WinDestroyWindow(owner_);
        WinDestroyPointer(icon_);
    }

    void Drain()
    {
        QMSG q;
        while (WinPeekMsg(hab_, &q, NULLHANDLE, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab_, &q);
    }
    void Key(USHORT vk)
    {
        ASSERT_TRUE(pm::testkit::InjectKey(vs_, vk, 0, 0, false));
        ASSERT_TRUE(pm::testkit::InjectKey(vs_, vk, 0, 0, true));
    }
    /* Whether anything but the background shows around the middle of an item. */
    bool Drawn(int col)
    {
        const LONG background = pm::testkit::FacePixel(vs_, CenterX(col), 4);
        for (LONG dy = -12; dy <= 12; dy += 2)
            for (LONG dx = -12; dx <= 12; dx += 2)
                if (pm::testkit::FacePixel(vs_, CenterX(col) + dx, kCenterY + dy) != background)
                    return true;
        return false;
    }
    MRESULT Selected() { return WinSendMsg(vs_, VM_QUERYSELECTEDITEM, nullptr, nullptr); }

    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
    HWND owner_ = NULLHANDLE;
    HWND vs_ = NULLHANDLE;
    HPOINTER icon_ = NULLHANDLE;
};

TEST_F(ValueSetTest, StylesAndAttributesHaveTheResourceScriptsValues)
{
    const std::pair<const char *, ULONG> names[] = {
        {"VS_BITMAP", VS_BITMAP},         {"VS_ICON", VS_ICON},
        {"VS_TEXT", VS_TEXT},             {"VS_RGB", VS_RGB},
        {"VS_COLORINDEX", VS_COLORINDEX}, {"VS_BORDER", VS_BORDER},
        {"VS_ITEMBORDER", VS_ITEMBORDER}, {"VS_SCALEBITMAPS", VS_SCALEBITMAPS},
        {"VS_RIGHTTOLEFT", VS_RIGHTTOLEFT}, {"VS_OWNERDRAW", VS_OWNERDRAW},
    };
    for (const auto &[name, value] : names)
        EXPECT_EQ(pm::res::BuiltinValue(name), value) << name;
}

TEST_F(ValueSetTest, ItemsTakeAnIconOrNoneAndKeepTheirAttributes)
{
    /* Every item is an icon item of the style's kind from the start. */
    EXPECT_EQ(Send(vs_, VM_QUERYITEMATTR, Item(1, 4)), VIA_ICON);

    EXPECT_TRUE(Send(vs_, VM_SETITEM, Item(1, 2), MPFROMLONG(icon_)));
    EXPECT_EQ(WinSendMsg(vs_, VM_QUERYITEM, Item(1, 2), nullptr), MRFROMP(icon_));
    EXPECT_TRUE(Drawn(2)) << "the icon is drawn in its item";
    EXPECT_TRUE(Send(vs_, VM_SETITEM, Item(1, 2), nullptr));
    EXPECT_EQ(WinSendMsg(vs_, VM_QUERYITEM, Item(1, 2), nullptr), nullptr);
    EXPECT_FALSE(Drawn(2));

    /* The reader's column 4: a drop target for a local message, disabled otherwise. */
    EXPECT_TRUE(Send(vs_, VM_SETITEMATTR, Item(1, 4), MPFROM2SHORT(VIA_DROPONABLE, TRUE)));
    EXPECT_TRUE(Send(vs_, VM_SETITEMATTR, Item(1, 4), MPFROM2SHORT(VIA_DISABLED, TRUE)));
    EXPECT_EQ(Send(vs_, VM_QUERYITEMATTR, Item(1, 4)), VIA_ICON | VIA_DROPONABLE | VIA_DISABLED);
    EXPECT_TRUE(Send(vs_, VM_SETITEMATTR, Item(1, 4), MPFROM2SHORT(VIA_DROPONABLE, FALSE)));
    EXPECT_EQ(Send(vs_, VM_QUERYITEMATTR, Item(1, 4)), VIA_ICON | VIA_DISABLED);

    /* Text items keep a copy of their text. */
    std::string text = "Neu";
    EXPECT_TRUE(Send(vs_, VM_SETITEMATTR, Item(1, 3), MPFROM2SHORT(VIA_TEXT, TRUE)));
    EXPECT_TRUE(Send(vs_, VM_SETITEM, Item(1, 3), MPFROMP(text.c_str())));
    text = "xxx";
    EXPECT_STREQ(static_cast<const char *>(WinSendMsg(vs_, VM_QUERYITEM, Item(1, 3), nullptr)),
                 "Neu");

    for (const auto &[row, col] : {std::pair{0, 1}, {1, 0}, {2, 1}, {1, 6}, {-1, 1}}) {
        EXPECT_FALSE(Send(vs_, VM_SETITEM, Item(row, col), MPFROMLONG(icon_))) << row << col;
        EXPECT_FALSE(Send(vs_, VM_SETITEMATTR, Item(row, col), MPFROM2SHORT(VIA_DISABLED, 1)));
        EXPECT_FALSE(Send(vs_, VM_SELECTITEM, Item(row, col)));
    }
    EXPECT_TRUE(g_notes.empty());
}

TEST_F(ValueSetTest, SelectionByMessageIsSentAndReachesDisabledItems)
{
    EXPECT_EQ(Selected(), nullptr);
    /* The reader's way to show no selection: select the empty fifth item, then disable it;
     * every later status update selects it again. */
    EXPECT_TRUE(Send(vs_, VM_SELECTITEM, Item(1, 5)));
    EXPECT_EQ(g_notes, (std::vector<Note>{{VN_SELECT, 1, 5}})) << "sent before the return";
    EXPECT_TRUE(Send(vs_, VM_SETITEMATTR, Item(1, 5), MPFROM2SHORT(VIA_DISABLED, TRUE)));
    EXPECT_TRUE(Send(vs_, VM_SELECTITEM, Item(1, 2)));
    EXPECT_TRUE(Send(vs_, VM_SELECTITEM, Item(1, 5)));
    EXPECT_EQ(Selected(), MRFROM2SHORT(1, 5));
    EXPECT_TRUE(Send(vs_, VM_SELECTITEM, Item(1, 5)));
    Drain();
    EXPECT_EQ(g_notes, (std::vector<Note>{{VN_SELECT, 1, 5}, {VN_SELECT, 1, 2}, {VN_SELECT, 1, 5}}))
        << "selecting the selected item again says nothing";
}

TEST_F(ValueSetTest, UserEntersEnabledItemsWithRowAndColumn)
{
    Send(vs_, VM_SELECTITEM, Item(1, 5));
    Send(vs_, VM_SETITEMATTR, Item(1, 5), MPFROM2SHORT(VIA_DISABLED, TRUE));
    Send(vs_, VM_SETITEMATTR, Item(1, 3), MPFROM2SHORT(VIA_DISABLED, TRUE));
    g_notes.clear();

    /* Disabled items take neither a click nor a double click. */
    ASSERT_TRUE(pm::testkit::InjectClick(vs_, 1, CenterX(3), kCenterY, true));
    ASSERT_TRUE(pm::testkit::InjectClick(vs_, 1, CenterX(5), kCenterY, false));
    Drain();
    EXPECT_TRUE(g_notes.empty());
    EXPECT_EQ(Selected(), MRFROM2SHORT(1, 5));

    /* A double click on the second item: selected, then entered; both posted. */
    ASSERT_TRUE(pm::testkit::InjectClick(vs_, 1, CenterX(2), kCenterY, true));
    EXPECT_TRUE(g_notes.empty());
    Drain();
    EXPECT_EQ(g_notes, (std::vector<Note>{{VN_SELECT, 1, 2}, {VN_ENTER, 1, 2}}));
    g_notes.clear();

    /* Keys: the cursor passes the disabled third item without selecting or entering it. */
    Key(VK_RIGHT);
    Key(VK_ENTER);
    Drain();
    EXPECT_TRUE(g_notes.empty());
    EXPECT_EQ(Selected(), MRFROM2SHORT(1, 2));
    Key(VK_RIGHT);
    Key(VK_ENTER);
    Key(VK_HOME);
    Drain();
    EXPECT_EQ(g_notes,
              (std::vector<Note>{{VN_SELECT, 1, 4}, {VN_ENTER, 1, 4}, {VN_SELECT, 1, 1}}));
}

TEST_F(ValueSetTest, TabGoesToTheOwner)
{
    /* Outside a dialog the owner moves the focus (the editor: to its text control). */
    Key(VK_TAB);
    Key(VK_BACKTAB);
    Drain();
    EXPECT_EQ(g_ownerKeys, (std::vector<USHORT>{VK_TAB, VK_BACKTAB}));
    EXPECT_TRUE(g_notes.empty());
}

} // namespace
