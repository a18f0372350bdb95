/* Message boxes on the display thread, alarms, resource texts and code page 850. */
#include "pm/display/display.h"
#include "pm/os2.h"
#include "pm/win/cp850.h"
#include "pm/win/msgbox_internal.h"
#include "pm/win/win_internal.h"
#include "resources/ids.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using pm::testkit::MessageBoxRecord;

// Above WM_USER, so it does not collide with a system message.
constexpr ULONG kPing = WM_USER + 7;

// The queue is created once on the thread that runs the tests, because WinMessageBox refuses a
// thread without one. The box and alarm logs outlive a single test and are cleared before each, as
// the tests count their entries.
class MsgBoxTest : public testing::Test {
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
        pm::testkit::ClearMessageBoxes();
        pm::ClearAlarmLog();
    }

    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
    /* A deadlock fails the program instead of hanging the run. */
    testkit::Watchdog watchdog_{std::chrono::seconds(60)};
};

TEST_F(MsgBoxTest, ButtonsAnswerWithTheirIds)
{
    struct Case {
        ULONG style, answer;
        std::vector<ULONG> buttons;
    } cases[] = {
        {MB_OK, MBID_OK, {MBID_OK}},
        {MB_OKCANCEL | MB_INFORMATION, MBID_CANCEL, {MBID_OK, MBID_CANCEL}},
        {MB_RETRYCANCEL | MB_WARNING, MBID_RETRY, {MBID_RETRY, MBID_CANCEL}},
        {MB_ABORTRETRYIGNORE | MB_ERROR, MBID_IGNORE, {MBID_ABORT, MBID_RETRY, MBID_IGNORE}},
        {MB_YESNO | MB_ICONQUESTION, MBID_YES, {MBID_YES, MBID_NO}},
        {MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2, MBID_NO, {MBID_YES, MBID_NO, MBID_CANCEL}},
        {MB_ENTER | MB_MOVEABLE, MBID_ENTER, {MBID_ENTER}},
    };
    for (const Case &c : cases) {
        pm::testkit::ClearMessageBoxes();
        // The answer has to be arranged before the call, which returns only once the box is
        // answered.
        pm::testkit::AnswerNextMessageBox(c.answer);
        EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Text", "Title", 77, c.style), c.answer);
        std::vector<MessageBoxRecord> log = pm::testkit::MessageBoxLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].buttons, c.buttons) << c.style;
        EXPECT_TRUE(log[0].byButton);
        EXPECT_TRUE(log[0].answered);
        EXPECT_FALSE(log[0].open);
        EXPECT_EQ(log[0].style, c.style);
        EXPECT_EQ(log[0].id, 77u);
    }
    /* The responder never invents a button the box lacks. */
    pm::testkit::AnswerNextMessageBox(MBID_YES);
    // An MB_OK box has no Yes button. The call still returns the arranged MBID_YES, but byButton
    // shows that no button was pressed for it.
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Text", nullptr, 1, MB_OK), ULONG{MBID_YES});
    EXPECT_FALSE(pm::testkit::MessageBoxLog().back().byButton);
}

TEST_F(MsgBoxTest, TextsReachTheWidgetAsUnicode)
{
    pm::testkit::AnswerNextMessageBox(MBID_OK);
    // The literal is split where a letter such as "e" or "A" follows a hex escape, since the
    // compiler would otherwise read it as another hex digit.
    const char text[] = "Gr\x81\xE1" "e \xAE" "Area\xAF\nZeile 2: \x9C 5";
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, "\x8E" "rger", 1, MB_OK);
    std::vector<MessageBoxRecord> log = pm::testkit::MessageBoxLog();
    ASSERT_EQ(log.size(), 1u);
    // The record keeps the caller's code page 850 bytes in text and what the widget got, as UTF-8,
    // in shownText.
    EXPECT_EQ(log[0].text, text);
    EXPECT_EQ(log[0].shownText, "Grüße «Area»\nZeile 2: £ 5");
    EXPECT_EQ(log[0].shownTitle, "Ärger");

    pm::testkit::AnswerNextMessageBox(MBID_OK);
    // Text that looks like markup must appear letter by letter, and a null title is recorded as an
    // empty one.
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "<b>not bold</b>", nullptr, 1, MB_OK);
    EXPECT_EQ(pm::testkit::MessageBoxLog().back().title, "");
    EXPECT_EQ(pm::testkit::MessageBoxLog().back().shownText, "<b>not bold</b>");
}

TEST_F(MsgBoxTest, RefusedWithoutQueueTextOrButtons)
{
    ULONG answer = 0;
    // The new thread has no message queue, so its call must return an error instead of waiting.
    // The join makes the plain variable fit to read afterwards.
    std::thread worker([&] { answer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "x", nullptr, 1, MB_OK); });
    worker.join();
    EXPECT_EQ(answer, ULONG{MBID_ERROR});
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, nullptr, nullptr, 1, MB_OK), ULONG{MBID_ERROR});
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "x", nullptr, 1, 0x000Fu), ULONG{MBID_ERROR});
    // None of the three refusals may leave a record, so they happen before a box is logged.
    EXPECT_TRUE(pm::testkit::MessageBoxLog().empty());
}

// Adds one to the number sent, so the sender can tell this procedure's answer from a default one.
MRESULT EXPENTRY PingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kPing)
        return MRFROMLONG(LONGFROMMP(mp1) + 1);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

/* A window thread waiting for its box still serves what other threads send to it, and the
 * display keeps running meanwhile. */
TEST_F(MsgBoxTest, SendsAreServedWhileTheBoxIsOpen)
{
    std::atomic<HWND> hwnd{NULLHANDLE};
    std::atomic<ULONG> answer{0};
    std::thread owner([&] {
        HAB h = WinInitialize(0);
        HMQ q = WinCreateMsgQueue(h, 0);
        WinRegisterClass(h, "MsgBoxPing", PingProc, 0, 0);
        // An object window is never shown; it gives the thread something that other threads can
        // send to.
        hwnd = WinCreateWindow(HWND_OBJECT, "MsgBoxPing", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP,
                               1, nullptr, nullptr);
        answer = WinMessageBox(HWND_DESKTOP, hwnd, "Save it now?", nullptr, 1001,
                               MB_YESNOCANCEL | MB_ICONQUESTION);
        WinDestroyWindow(hwnd);
        WinDestroyMsgQueue(q);
        WinTerminate(h);
    });
    bool open = false;
    // Waits for the box for at most 1000 times 10 ms, about ten seconds, well inside the
    // watchdog's limit.
    for (int i = 0; i < 1000 && !open; i++) {
        std::vector<MessageBoxRecord> log = pm::testkit::MessageBoxLog();
        open = !log.empty() && log[0].open;
        if (!open)
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(open);
    // The owner thread is inside WinMessageBox, so only the wait in there can run PingProc. If
    // that wait did not serve sends, this call would hang until the watchdog ends the program.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(hwnd, kPing, MPFROMLONG(41), MPVOID)), 42u);
    bool ran = false;
    // ran is checked right after the call, so the function must have run on the display thread
    // before RunOnDisplayThread returned, even with the box still open.
    EXPECT_TRUE(pm::RunOnDisplayThread([&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(answer.load(), 0u) << "still waiting for the user";

    EXPECT_TRUE(pm::testkit::AnswerOpenMessageBox(MBID_NO, 10s));
    owner.join();
    EXPECT_EQ(answer.load(), ULONG{MBID_NO});
    std::vector<MessageBoxRecord> log = pm::testkit::MessageBoxLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].owner, hwnd.load());
    EXPECT_NE(log[0].tid, pm::CurrentTid());
}

/* A thread abandoned while its box is open does not wait for it any more. */
TEST_F(MsgBoxTest, AnAbandonedThreadGetsAnError)
{
    std::atomic<ULONG> answer{0};
    std::atomic<bool> finished{false};
    TID tid = 0;
    // The thread function takes a single integer and its lambda can capture nothing, so the
    // address of this struct carries the results. It lives on the test's stack and must outlast
    // the thread's use of it.
    struct Ctx {
        std::atomic<ULONG> *answer;
        std::atomic<bool> *finished;
    } ctx{&answer, &finished};
    ASSERT_EQ(DosCreateThread(
                  &tid,
                  [](uintptr_t p) {
                      auto *c = reinterpret_cast<Ctx *>(p);
                      HAB h = WinInitialize(0);
                      // Without a queue the box would be refused at once and never be seen open.
                      WinCreateMsgQueue(h, 0);
                      *c->answer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "x", nullptr, 1, MB_OK);
                      *c->finished = true;
                  },
                  reinterpret_cast<uintptr_t>(&ctx), 0, 0),
              NO_ERROR);
    bool open = false;
    for (int i = 0; i < 1000 && !open; i++) {
        std::vector<MessageBoxRecord> log = pm::testkit::MessageBoxLog();
        open = !log.empty() && log[0].open;
        if (!open)
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(open);
    // The killed thread is not cut off on the spot: its WinMessageBox returns MBID_ERROR, and it
    // then runs on far enough to set finished, which the loop below waits for.
    EXPECT_EQ(DosKillThread(tid), NO_ERROR);
    for (int i = 0; i < 1000 && !finished; i++)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(answer.load(), ULONG{MBID_ERROR});
    std::vector<MessageBoxRecord> log = pm::testkit::MessageBoxLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log[0].open) << "the box went away with its waiter";
}

TEST_F(MsgBoxTest, AlarmsAreRecorded)
{
    EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_WARNING));
    EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_NOTE));
    EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_ERROR));
    // 3 is not a known alarm; it is refused and leaves no entry, so the log holds just the three
    // before it, in order.
    EXPECT_FALSE(WinAlarm(HWND_DESKTOP, 3));
    EXPECT_EQ(pm::AlarmLog(), (std::vector<ULONG>{WA_WARNING, WA_NOTE, WA_ERROR}));
}

TEST(ResourceTexts, StringsAndMessagesOfTheLoadedLibrary)
{
    // LC_ALL goes before the other locale variables, so the English library is loaded and the
    // texts below can be compared word for word.
    setenv("LC_ALL", "C", 1);
    HMODULE hmod = NULLHANDLE;
    CHAR fail[32];
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, "TVREDIT", &hmod), NO_ERROR);
    CHAR buf[256];
    // The result is the length without the terminating zero, 7 for "TavraED".
    EXPECT_EQ(WinLoadString(NULLHANDLE, hmod, IDS_APPNAME, sizeof buf, buf), 7);
    EXPECT_STREQ(buf, "TavraED");
    EXPECT_EQ(WinLoadMessage(NULLHANDLE, hmod, IDMSG_NOTIMPLEMENTED, sizeof buf, buf), 35);
    EXPECT_STREQ(buf, "This function is not available yet.");
    // Room for five bytes means four characters and the zero, and the result counts what was
    // copied, not the full 35.
    EXPECT_EQ(WinLoadMessage(NULLHANDLE, hmod, IDMSG_NOTIMPLEMENTED, 5, buf), 4) << "cut to fit";
    EXPECT_STREQ(buf, "This");

    // Adding 0x10000 to a valid id leaves its low 16 bits as they were, so that case would find
    // the message if the id were cut to 16 bits.
    struct Failure {
        const char *name;
        HMODULE hmod;
        ULONG id;
        LONG cch;
    } failures[] = {
        {"no such message", hmod, 9999, 256},
        {"beyond the ids", hmod, 0x10000 + IDMSG_NOTIMPLEMENTED, 256},
        {"no room", hmod, IDMSG_NOTIMPLEMENTED, 0},
        {"the program file itself", NULLHANDLE, IDMSG_NOTIMPLEMENTED, 256},
        {"not a module", 12345, IDMSG_NOTIMPLEMENTED, 256},
    };
    for (const Failure &f : failures) {
        // Old content shows that a failed load empties the buffer. With cch 0 there is no room
        // even for the zero, so the buffer is not looked at.
        strcpy(buf, "old");
        EXPECT_EQ(WinLoadMessage(NULLHANDLE, f.hmod, f.id, f.cch, buf), 0) << f.name;
        if (f.cch > 0) {
            EXPECT_STREQ(buf, "") << f.name;
        }
    }
    EXPECT_EQ(WinLoadString(NULLHANDLE, hmod, IDS_APPNAME, 256, nullptr), 0);

    ASSERT_EQ(DosFreeModule(hmod), NO_ERROR);
    // The handle was good a moment ago; after its last free it finds nothing.
    EXPECT_EQ(WinLoadString(NULLHANDLE, hmod, IDS_APPNAME, sizeof buf, buf), 0) << "freed";
}

TEST(Cp850, EveryByteRoundTripsAndTheRestIsReplaced)
{
    // Holds all 256 bytes, zero included, so both conversions have to go by the string's length
    // and not stop at a zero.
    std::string all;
    for (int c = 0; c < 256; c++)
        all += static_cast<char>(c);
    const std::string utf8 = pm::cp850::ToUtf8(all);
    EXPECT_EQ(pm::cp850::FromUtf8(utf8), all);
    // No two bytes may share a character, or the way back could not tell them apart.
    std::set<char32_t> distinct;
    for (int c = 0; c < 256; c++)
        distinct.insert(pm::cp850::ToUnicode(static_cast<unsigned char>(c)));
    EXPECT_EQ(distinct.size(), 256u);

    EXPECT_EQ(pm::cp850::ToUtf8("\x81\xE1\xD5\xFF\xB0\xCD\n"), "üßı\u00A0░═\n");
    // Replacement goes by character, not by byte: the euro sign and the four-byte emoji become one
    // "?" each, while the middle dot exists in the code page as 0xFA.
    EXPECT_EQ(pm::cp850::FromUtf8("5 € · 😀 ok"), "5 ? \xFA ? ok");
    // In broken UTF-8 each stray byte is replaced by itself. C3 lacks its second byte, so it
    // becomes "#" and the "(" is kept; the unfinished E2 82 at the end gives two.
    EXPECT_EQ(pm::cp850::FromUtf8("a\xC3(b\xE2\x82", '#'), "a#(b##");
}

} // namespace
