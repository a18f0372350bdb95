/* Files dropped on an entry field: DM_DRAGOVER with the dragged items and the answer that
 * decides, DM_DROP with the first item's directory and name, refusals of everything that is
 * not a local file, and the string handles and rendering mechanism lists behind them. */
#include "pm/display/widgetwin.h"
#include "pm/os2.h"
#include "pm/win/drag_internal.h"
#include "pm/win/win_internal.h"
#include "tests/kit/drops.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using pm::testkit::InjectFileDrop;
using pm::testkit::InjectUrlDrop;

/* What the subclass saw, recorded on the display thread. */
struct Seen {
    ULONG msg = 0;
    ULONG count = 0;
    USHORT operation = 0;
    BOOL file = FALSE;        /* the first item offers DRM_OS2FILE */
    std::string container, source, type;
    bool noNames = false;     /* the first item has no container and source handles */
    SHORT x = 0, y = 0;       /* DRAGINFO's pointer position */
    USHORT mx = 0, my = 0;    /* DM_DRAGOVER's mp2 */
    // Kept only to ask about it after the message has returned, when it must no longer answer. Do
    // not dereference it.
    PDRAGINFO info = nullptr;
    // As with info, a handle to try once the drag is over; the names themselves are copied into
    // the strings above.
    HSTR sourceHandle = NULLHANDLE;
    // Whether asking for the item at index count, one past the last, gave null.
    bool pastLastIsNull = false;
};

// Guards g_seen, which the window procedure fills and the test empties. The answers below are not
// covered by it: tests set them before they inject a drop.
std::mutex g_mu;
std::vector<Seen> g_seen;
// Field stores the field's former procedure here. There is a single slot, so a test can have one
// subclassed field at a time.
PFNWP g_previous = nullptr;
/* How the subclass answers DM_DRAGOVER: 0xFFFF answers by the mechanism, as the editor's
 * subject field does; anything else is answered as it is. */
constexpr USHORT kByMechanism = 0xFFFF;
USHORT g_indicator = kByMechanism;
USHORT g_operation = DO_COPY;
bool g_destroyOnDrop = false;

// A handle that no longer exists gives "", because DrgQueryStrName then writes an empty string;
// the stale-handle checks depend on this.
std::string Str(HSTR h)
{
    char buf[CCHMAXPATH];
    DrgQueryStrName(h, sizeof buf, buf);
    return buf;
}

/* The editor's subject field: asks about the first item only, and on a drop makes the
 * field's text the item's directory and name. */
MRESULT EXPENTRY DropProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // All other messages go on to the field's former procedure, without which it would not work as
    // an entry field.
    if (msg != DM_DRAGOVER && msg != DM_DROP)
        return g_previous(hwnd, msg, mp1, mp2);
    auto *pd = static_cast<PDRAGINFO>(PVOIDFROMMP(mp1));
    Seen s;
    s.msg = msg;
    s.info = pd;
    // Items may be read only after access is granted. Otherwise the record keeps its defaults,
    // with a count of 0 and no file, and by mechanism the answer is a refusal.
    if (DrgAccessDraginfo(pd)) {
        s.count = DrgQueryDragitemCount(pd);
        s.operation = pd->usOperation;
        s.x = pd->xDrop;
        s.y = pd->yDrop;
        s.pastLastIsNull = DrgQueryDragitemPtr(pd, s.count) == nullptr;
        if (PDRAGITEM item = DrgQueryDragitemPtr(pd, 0)) {
            // A null format accepts any format, so only the mechanism decides.
            s.file = DrgVerifyRMF(item, "DRM_OS2FILE", nullptr);
            s.container = Str(item->hstrContainerName);
            s.source = Str(item->hstrSourceName);
            s.type = Str(item->hstrType);
            s.noNames = item->hstrContainerName == NULLHANDLE &&
                        item->hstrSourceName == NULLHANDLE;
            s.sourceHandle = item->hstrSourceName;
        }
    }
    s.mx = SHORT1FROMMP(mp2);
    s.my = SHORT2FROMMP(mp2);
    MRESULT answer = nullptr;
    if (msg == DM_DRAGOVER) {
        if (g_indicator == kByMechanism)
            answer = s.file ? MRFROM2SHORT(DOR_DROP, DO_COPY) : MRFROM2SHORT(DOR_NEVERDROP, 0);
        else
            answer = MRFROM2SHORT(g_indicator, g_operation);
    } else {
        // The container name ends with a slash, so joining the two gives the full path.
        const std::string name = s.container + s.source;
        WinSetWindowText(hwnd, name.c_str());
        // Ends the life of the item's names. This must come after they were copied into s and
        // before the drag information itself is freed.
        DrgDeleteDraginfoStrHandles(pd);
        // The window goes away in the middle of its own message, so hwnd must not be used below
        // this point.
        if (g_destroyOnDrop)
            WinDestroyWindow(hwnd);
    }
    DrgFreeDraginfo(pd);
    // Taken last, so no window or drag call runs while the mutex is held.
    std::lock_guard lk(g_mu);
    g_seen.push_back(s);
    return answer;
}

// Hands over the records and leaves the list empty, so each case counts only messages that came
// since the previous call.
std::vector<Seen> Taken()
{
    std::lock_guard lk(g_mu);
    std::vector<Seen> out;
    out.swap(g_seen);
    return out;
}

int Count(const std::vector<Seen> &seen, ULONG msg)
{
    int n = 0;
    for (const Seen &s : seen)
        n += s.msg == msg;
    return n;
}

// The anchor block and message queue are shared by the suite, while directory, fields and answers
// are fresh for each test. Fields made through Field are destroyed in TearDown.
class DragTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
    }
    static void TearDownTestSuite()
    {
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }
    void SetUp() override
    {
        dir_ = testkit::TempDir("drag");
        // Throws away messages an earlier test left unread, which would otherwise be counted here.
        Taken();
        g_indicator = kByMechanism;
        g_operation = DO_COPY;
        g_destroyOnDrop = false;
    }
    void TearDown() override
    {
        // A test may have destroyed its field already; the result is ignored for that reason.
        for (HWND h : made_)
            WinDestroyWindow(h);
        testkit::RemoveTree(dir_);
    }

    /* An entry field on the desktop at (50, 50), 300 x 30, subclassed unless asked not to. */
    HWND Field(bool subclassed = true)
    {
        const HWND h = WinCreateWindow(HWND_DESKTOP, WC_ENTRYFIELD, "before",
                                       WS_VISIBLE | ES_MARGIN, 50, 50, 300, 30, NULLHANDLE,
                                       HWND_TOP, 1015, nullptr, nullptr);
        EXPECT_NE(h, NULLHANDLE);
        made_.push_back(h);
        // Leaves room for the longest path a drop can put into the field; with a shorter limit the
        // text would be cut and the comparisons fail.
        WinSendMsg(h, EM_SETTEXTLIMIT, MPFROMSHORT(2 * CCHMAXPATH), nullptr);
        if (subclassed)
            g_previous = WinSubclassWindow(h, DropProc);
        return h;
    }

    std::string File(const std::string &name)
    {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path) << "x";
        return path;
    }

    static std::string Text(HWND h)
    {
        char buf[2 * CCHMAXPATH];
        WinQueryWindowText(h, sizeof buf, buf);
        return buf;
    }

    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
    std::string dir_;
    std::vector<HWND> made_;
};

// Follows one accepted drag from enter to drop: what the items say, where the pointer is, what the
// field ends up with, and that nothing of it can be reached afterwards.
TEST_F(DragTest, LocalFileIsOfferedAndDroppedWithItsDirectoryAndName)
{
    const HWND ef = Field();
    const std::string path = File("report 1.txt");
    const auto out = InjectFileDrop(ef, {path});
    EXPECT_TRUE(out.delivered);
    EXPECT_TRUE(out.enterAccepted);
    EXPECT_EQ(out.operation, DO_COPY);

    const auto seen = Taken();
    ASSERT_EQ(seen.size(), 3u); /* enter, move, drop */
    EXPECT_EQ(Count(seen, DM_DRAGOVER), 2);
    const Seen &over = seen.front();
    EXPECT_TRUE(over.file);
    EXPECT_EQ(over.count, 1u);
    // No key was held, so the user asked for no particular operation; the copy comes from the
    // field's answer.
    EXPECT_EQ(over.operation, DO_DEFAULT);
    EXPECT_EQ(over.container, dir_ + "/");
    EXPECT_EQ(over.source, "report 1.txt");
    /* The pointer over the middle of the field, counted from the desktop's bottom left. */
    EXPECT_EQ(over.mx, USHORT(over.x));
    EXPECT_EQ(over.my, USHORT(over.y));
    // The field starts at 50 and is 300 wide and 30 high, so the pointer must be within 50 to 349
    // across and 50 to 79 up.
    EXPECT_GE(over.x, 50);
    EXPECT_LT(over.x, 350);
    EXPECT_GE(over.y, 50);
    EXPECT_LT(over.y, 80);

    const Seen &drop = seen.back();
    EXPECT_EQ(drop.msg, ULONG(DM_DROP));
    EXPECT_EQ(drop.container + drop.source, path);
    EXPECT_TRUE(drop.pastLastIsNull);
    EXPECT_EQ(Text(ef), path);

    /* Released when the message returned: nothing stale answers. */
    EXPECT_FALSE(DrgAccessDraginfo(over.info));
    EXPECT_EQ(DrgQueryDragitemPtr(drop.info, 0), nullptr);
    EXPECT_EQ(DrgQueryStrNameLen(over.sourceHandle), 0u);
    EXPECT_EQ(Str(over.sourceHandle), "");
}

TEST_F(DragTest, TheAnswerToDragOverDecides)
{
    struct Case {
        const char *what;
        USHORT indicator, operation;
        ULONG keys;
        int overs;            /* DM_DRAGOVER asked */
        USHORT taken;         /* the drop's operation, 0 refused */
        USHORT userOperation; /* DRAGINFO's usOperation */
    };
    // Enter and move ask once each, which makes 2; after DOR_NEVERDROP the move no longer asks. A
    // drop needs DOR_DROP with a known operation, and DO_DEFAULT takes the user's, so shift gives
    // DO_MOVE.
    const Case cases[] = {
        {"drop as a move", DOR_DROP, DO_MOVE, 0, 2, DO_MOVE, DO_DEFAULT},
        {"drop as a link with control and shift", DOR_DROP, DO_LINK, KC_CTRL | KC_SHIFT, 2,
         DO_LINK, DO_LINK},
        {"drop as the user asks, shift is a move", DOR_DROP, DO_DEFAULT, KC_SHIFT, 2, DO_MOVE,
         DO_MOVE},
        /* Refusals after drops: what an earlier drag allowed counts for nothing. */
        {"never: not asked again, not dropped", DOR_NEVERDROP, 0, 0, 1, 0, DO_DEFAULT},
        {"not here: asked again, not dropped", DOR_NODROP, 0, 0, 2, 0, DO_DEFAULT},
        {"not this operation", DOR_NODROPOP, DO_COPY, 0, 2, 0, DO_DEFAULT},
        {"drop with an operation there is none of", DOR_DROP, 0x0100, 0, 2, 0, DO_DEFAULT},
    };
    // One field serves all cases on purpose: an answer remembered from an earlier drag would let a
    // later refusal through.
    const HWND ef = Field();
    const std::string path = File("a.txt");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WinSetWindowText(ef, "before");
        g_indicator = c.indicator;
        g_operation = c.operation;
        const auto out = InjectFileDrop(ef, {path}, c.keys);
        const auto seen = Taken();
        EXPECT_EQ(Count(seen, DM_DRAGOVER), c.overs);
        EXPECT_EQ(Count(seen, DM_DROP), c.taken ? 1 : 0);
        EXPECT_EQ(out.operation, c.taken);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front().operation, c.userOperation);
        // A refused drop must leave the text alone, and a drop taken must replace it with the
        // path, whichever operation was agreed.
        EXPECT_EQ(Text(ef), c.taken ? path : "before");
    }
}

// The first item alone decides: a local file followed by a web address is taken, the reverse is
// refused. None of the files is created, so the outcome rests on the URL, not on what is on the
// disk.
TEST_F(DragTest, OnlyALocalFileFirstIsTaken)
{
    struct Case {
        const char *what;
        std::vector<std::string> urls;
        std::string text;
        bool taken;
        std::string source; /* the first item's name when taken (code page 850) */
        ULONG count;
    };
    const std::string d = "file://" + dir_ + "/";
    const std::string longName(CCHMAXPATH - dir_.size(), 'n'); /* one too long */
    // With the directory and the slash this makes CCHMAXPATH - 1 characters, which leaves one
    // place for the terminating null.
    const std::string fitting(CCHMAXPATH - 2 - dir_.size(), 'n');
    // The escapes are UTF-8. %C3%A4 is an a with diaeresis, 0x84 in code page 850; %E6%97%A5 is a
    // Chinese character that code page lacks. A directory's trailing slash is dropped, so "sub/"
    // gives the name "sub".
    const Case cases[] = {
        {"a dragged text", {}, "some words", false, "", 1},
        {"a web address", {"https://example.org/a.txt"}, "", false, "", 1},
        {"a file of another host", {"file://server/share/a.txt"}, "", false, "", 1},
        {"a name code page 850 cannot hold", {d + "%E6%97%A5.txt"}, "", false, "", 1},
        {"a full name of CCHMAXPATH", {d + longName}, "", false, "", 1},
        {"the root", {"file:///"}, "", false, "", 1},
        {"a web address first", {"https://example.org/a.txt", d + "b.txt"}, "", false, "", 2},
        {"a file first", {d + "b.txt", "https://example.org/a.txt"}, "", true, "b.txt", 2},
        {"several files: the first", {d + "b.txt", d + "c.txt"}, "", true, "b.txt", 2},
        {"a name in code page 850", {d + "%C3%A4.txt"}, "", true, "\x84.txt", 1},
        {"the longest full name", {d + fitting}, "", true, fitting, 1},
        {"a directory by its own name", {d + "sub/"}, "", true, "sub", 1},
        {"a file of this host by name", {"file://localhost" + dir_ + "/b.txt"}, "", true,
         "b.txt", 1},
    };
    const HWND ef = Field();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WinSetWindowText(ef, "before");
        const auto out = InjectUrlDrop(ef, c.urls, c.text);
        const auto seen = Taken();
        ASSERT_FALSE(seen.empty());
        const Seen &over = seen.front();
        EXPECT_EQ(over.msg, ULONG(DM_DRAGOVER));
        // A refused drag is still announced with all its items, so the window can decide; the
        // first one just carries no names and no file mechanism.
        EXPECT_EQ(over.count, c.count);
        EXPECT_EQ(bool(over.file), c.taken);
        EXPECT_EQ(Count(seen, DM_DROP), c.taken ? 1 : 0);
        EXPECT_EQ(out.operation, c.taken ? DO_COPY : 0);
        if (c.taken) {
            EXPECT_EQ(over.container, dir_ + "/");
            EXPECT_EQ(over.source, c.source);
            EXPECT_EQ(Text(ef), dir_ + "/" + c.source);
        } else {
            EXPECT_TRUE(over.noNames);
            EXPECT_EQ(Text(ef), "before");
        }
    }
}

TEST_F(DragTest, AFieldNobodySubclassedTakesNoDropNotEvenText)
{
    const HWND ef = Field(false);
    // Dropped text would otherwise be inserted by the widget itself, without any message the
    // program could refuse.
    EXPECT_EQ(InjectUrlDrop(ef, {}, "dropped").operation, 0);
    EXPECT_EQ(InjectFileDrop(ef, {File("a.txt")}).operation, 0);
    EXPECT_EQ(Text(ef), "before");
}

TEST_F(DragTest, AWindowThatGoesWhileTakingTheDropTakesNoMore)
{
    const HWND ef = Field();
    g_destroyOnDrop = true;
    // The sender is still told that the copy was taken, although the window was gone by the time
    // the message returned.
    EXPECT_EQ(InjectFileDrop(ef, {File("a.txt")}).operation, DO_COPY);
    EXPECT_EQ(Count(Taken(), DM_DROP), 1);
    EXPECT_FALSE(WinIsWindow(hab_, ef));
    /* Its widget goes with the window: a later drag finds nothing to drop on. */
    for (int i = 0; i < 100 && InjectFileDrop(ef, {File("b.txt")}).delivered; ++i)
        DosSleep(10);
    EXPECT_FALSE(InjectFileDrop(ef, {File("b.txt")}).delivered);
    // Taken emptied the list after the drop, so this also covers the repeated drags of the loop:
    // none of them reached the destroyed window's procedure.
    EXPECT_EQ(Count(Taken(), DM_DRAGOVER), 0);
}

// Covers the two ways to write a mechanism list, pairs in angle brackets and the product of two
// lists in parentheses joined by x, then the life of a string handle.
TEST(DragStrings, MechanismListsAndNames)
{
    struct Case {
        const char *rmf;
        const char *mech, *fmt;
        BOOL offered;
    };
    // In "(DRM_PRINT, DRM_OS2FILE) x (DRF_TEXT,DRF_UNKNOWN)" each mechanism goes with each format.
    // Names must match whole, so DRM_OS2FILEX is no match, and an unclosed bracket or a missing x
    // offers nothing.
    const Case cases[] = {
        {"<DRM_OS2FILE,DRF_UNKNOWN>", "DRM_OS2FILE", nullptr, TRUE},
        {"<DRM_OS2FILE,DRF_UNKNOWN>", "DRM_OS2FILE", "DRF_TEXT", FALSE},
        {"<DRM_PRINT,DRF_TEXT>, <DRM_OS2FILE,DRF_TEXT>", "DRM_OS2FILE", "DRF_TEXT", TRUE},
        {"(DRM_PRINT, DRM_OS2FILE) x (DRF_TEXT,DRF_UNKNOWN)", "DRM_OS2FILE", "DRF_UNKNOWN", TRUE},
        {"(DRM_PRINT)x(DRF_TEXT),<DRM_OS2FILE,DRF_TEXT>", "DRM_OS2FILE", nullptr, TRUE},
        {"<DRM_OS2FILEX,DRF_TEXT>", "DRM_OS2FILE", nullptr, FALSE},
        {"<DRM_UNKNOWN,DRF_TEXT>", "DRM_OS2FILE", nullptr, FALSE},
        {"<DRM_OS2FILE,DRF_TEXT", "DRM_OS2FILE", nullptr, FALSE},
        {"(DRM_OS2FILE)(DRF_TEXT)", "DRM_OS2FILE", nullptr, FALSE},
        {"", nullptr, nullptr, FALSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rmf);
        DRAGITEM item{};
        item.hstrRMF = DrgAddStrHandle(c.rmf);
        EXPECT_EQ(DrgVerifyRMF(&item, c.mech, c.fmt), c.offered);
        EXPECT_TRUE(DrgDeleteStrHandle(item.hstrRMF));
        EXPECT_FALSE(DrgVerifyRMF(&item, nullptr, nullptr)); /* its list is gone */
    }

    const HSTR h = DrgAddStrHandle("abcdef");
    // Filled with x so that a missing terminator would show. Of "abcdef" three characters and the
    // null fit, and the length returned is 3, while DrgQueryStrNameLen still gives the full 6.
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(DrgQueryStrName(h, sizeof buf, buf), 3u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(DrgQueryStrNameLen(h), 6u);
    EXPECT_TRUE(DrgDeleteStrHandle(h));
    EXPECT_FALSE(DrgDeleteStrHandle(h));
    EXPECT_EQ(DrgQueryStrName(h, sizeof buf, buf), 0u);
    // The deleted handle has to clear the buffer, which still held "abc" from the call before.
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(DrgAddStrHandle(nullptr), NULLHANDLE);
}

} // namespace
