// The reader's display of a message on a generated BBS: the six header fields, the text with
// kludge and SEEN-BY lines hidden or shown as the settings say, a toggled setting filtering
// the kept text without reading the message base again, and a new record at a freed
// record's address read as the other message it is.
#include "compose/message.h"
#include "compose/winfunc.h"

#include "app/globals.h"
#include "msgbase/readwrite.h"
#include "msglist/msglist.h"
#include "pm/os2.h"
#include "resources/ids.h"
#include "tests/kit/containers.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string FieldText(HWND h)
{
    char buf[256] = "";
    WinQueryWindowText(h, sizeof buf, buf);
    return buf;
}

std::string MleText(HWND mle)
{
    PVOID p = nullptr;
    ULONG cb = 0;
    LONG off = 0;
    ExportMle(mle, &p, &cb, &off, FALSE);
    std::string s = p ? static_cast<char *>(p) : "";
    free(p);
    return s;
}

// What the reader must show of a raw text: line by line, kludge lines go unless shown, and
// SEEN-BY lines after the first line go unless shown.
std::string Expected(const std::string &raw, bool kludges, bool seenby)
{
    std::string out;
    size_t pos = 0;
    bool first = true;
    while (pos < raw.size()) {
        size_t end = raw.find('\n', pos);
        const size_t next = end == std::string::npos ? raw.size() : end + 1;
        const std::string line = raw.substr(pos, next - pos);
        const bool kludge = !line.empty() && line[0] == '\x01';
        const bool seen = !first && line.rfind("SEEN-BY:", 0) == 0;
        if (!(kludge && !kludges) && !(seen && !seenby))
            out += line;
        first = false;
        pos = next;
    }
    return out;
}

class GetMessageTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testkit::PrivateRuntimeDir();
        testkit::BbsOptions o;
        o.seed = 7;
        o.areaMessages = {{"LOCAL", 8}, {"TAVRA.SUPPORT", 8}, {"NETMAIL", 4}};
        bbs_ = testkit::MakeBbs(o);
        ASSERT_TRUE(bbs_.ok) << bbs_.error;
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinRegisterClass(hab_, "GetMessageReader", WinDefWindowProc, 0, CB_READERWORDS);
    }
    static void TearDownTestSuite()
    {
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        testkit::RemoveTree(bbs_.dir);
    }

    void SetUp() override
    {
        snprintf(SystemPath, sizeof SystemPath, "%s\\", bbs_.dir.c_str());
        Settings.CtrlA = 0;
        Settings.SeenBy = 0;
        Settings.Area = 0;
        Settings.Message = 0;
        ULONG fl = FCF_TITLEBAR | FCF_SIZEBORDER;
        frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "GetMessageReader", "", 0,
                                    NULLHANDLE, ID_READER, &hwndMain);
        ASSERT_NE(frame_, NULLHANDLE);
        const ULONG es = ES_AUTOSCROLL | ES_MARGIN | ES_READONLY | WS_VISIBLE;
        hwndMLE = Make(WC_MLE, MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL | MLS_READONLY, 1002, 0);
        WinSendMsg(hwndMLE, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), nullptr);
        hwndENFrom = Make(WC_ENTRYFIELD, es, 1003, 60);
        hwndENFromAddr = Make(WC_ENTRYFIELD, es, 1004, 30);
        hwndENTo = Make(WC_ENTRYFIELD, es, 1005, 60);
        hwndENToAddr = Make(WC_ENTRYFIELD, es, 1006, 30);
        hwndENSubj = Make(WC_ENTRYFIELD, es, 1007, 70);
        hwndENDate = Make(WC_ENTRYFIELD, es, 1008, 35);
        ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtxpMsg, 0, FALSE), NO_ERROR);
        phmtxReaderMsg = &hmtxpMsg;
        areas_ = testkit::ObjectContainer(1030);
        msgs_ = testkit::ObjectContainer(1020);
        PopulateAreaList(areas_);
    }
    void TearDown() override
    {
        PVOID text = WinQueryWindowPtr(hwndMain, QWP_READERTEXT);
        WinSetWindowPtr(hwndMain, QWP_READERTEXT, nullptr);
        FreeMessageText(static_cast<PBYTE>(text));
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            WinDestroyWindow(*it);
        for (HWND *g : {&hwndMLE, &hwndENFrom, &hwndENFromAddr, &hwndENTo, &hwndENToAddr,
                        &hwndENSubj, &hwndENDate})
            *g = NULLHANDLE;
        WinDestroyWindow(msgs_);
        WinDestroyWindow(areas_);
        WinDestroyWindow(frame_);
        hwndMain = NULLHANDLE;
        phmtxReaderMsg = nullptr;
        DosCloseMutexSem(hmtxpMsg);
        hmtxpMsg = NULLHANDLE;
    }

    HWND Make(PCSZ cls, ULONG style, ULONG id, LONG limit)
    {
        const HWND h = WinCreateWindow(hwndMain, cls, "", style | WS_VISIBLE, 0, 0, 300, 20,
                                       hwndMain, HWND_TOP, id, nullptr, nullptr);
        EXPECT_NE(h, NULLHANDLE);
        if (limit > 0)
            WinSendMsg(h, EM_SETTEXTLIMIT, MPFROMSHORT(limit), nullptr);
        made_.push_back(h);
        return h;
    }

    // The area's messages as the message list holds them, the reader pointing at the area.
    std::vector<PMSGRECORD> Enter(const char *name)
    {
        PUSERRECORD area = nullptr;
        for (auto *r : testkit::ContainerRecords<USERRECORD>(areas_))
            if (std::strcmp(r->areadef.Name, name) == 0)
                area = r;
        EXPECT_NE(area, nullptr) << name;
        WinSetWindowPtr(hwndMain, QWP_READERAREA, area);
        PopulateMessageList(msgs_);
        return testkit::ContainerRecords<MSGRECORD>(msgs_);
    }

    static std::string Raw(PMSGRECORD m)
    {
        PBYTE p = ReadMessageText(m->pArea, m, nullptr);
        std::string s = p ? reinterpret_cast<char *>(p) : "";
        FreeMessageText(p);
        return s;
    }

    bool Show(PMSGRECORD m)
    {
        WinSetWindowPtr(hwndMain, QWP_READERMSG, m);
        return GetMessage();
    }

    static inline testkit::Bbs bbs_;
    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
    HWND frame_ = NULLHANDLE, areas_ = NULLHANDLE, msgs_ = NULLHANDLE;
    std::vector<HWND> made_;
};

TEST_F(GetMessageTest, HeaderFieldsAndTheFilteredTextForEverySetting)
{
    auto msgs = Enter("TAVRA.SUPPORT");
    ASSERT_GE(msgs.size(), 8u);
    // An echomail message as the BBS stores it: kludges and SEEN-BY lines.
    PMSGRECORD m = nullptr;
    std::string raw;
    for (auto *r : msgs) {
        raw = Raw(r);
        if (raw.find("\nSEEN-BY:") != std::string::npos && raw.find('\x01') != std::string::npos) {
            m = r;
            break;
        }
    }
    ASSERT_NE(m, nullptr) << "no message with kludges and SEEN-BY lines";

    struct Case { bool kludges, seenby; } cases[] = {{false, false}, {true, false},
                                                      {false, true}, {true, true}};
    for (auto c : cases) {
        Settings.CtrlA = c.kludges;
        Settings.SeenBy = c.seenby;
        ASSERT_TRUE(Show(m));
        EXPECT_EQ(MleText(hwndMLE), Expected(raw, c.kludges, c.seenby))
            << "kludges " << c.kludges << " seen-by " << c.seenby;
    }
    EXPECT_EQ(MleText(hwndMLE), raw);   // both shown: exactly as stored

    EXPECT_EQ(FieldText(hwndENFrom), std::string(m->xmsg.from, strnlen(m->xmsg.from, 60)));
    EXPECT_EQ(FieldText(hwndENTo), std::string(m->xmsg.to, strnlen(m->xmsg.to, 60)));
    EXPECT_EQ(FieldText(hwndENSubj), std::string(m->xmsg.subj, strnlen(m->xmsg.subj, 70)));
    EXPECT_EQ(FieldText(hwndENDate), std::string(m->xmsg.date, strnlen(m->xmsg.date, 35)));
    char from[40];
    snprintf(from, sizeof from, "%u:%u/%u.%u", m->xmsg.o_zone, m->xmsg.o_net, m->xmsg.o_node,
             m->xmsg.o_point);
    EXPECT_EQ(FieldText(hwndENFromAddr), from);
}

// A toggled setting shows the kept text filtered again: the message base is not read, so a
// text changed on disk meanwhile does not show until another message is read.
TEST_F(GetMessageTest, AToggleFiltersTheKeptTextAnotherMessageIsRead)
{
    auto msgs = Enter("LOCAL");
    ASSERT_GE(msgs.size(), 3u);
    ASSERT_TRUE(Show(msgs[0]));
    const std::string shown = MleText(hwndMLE);
    ASSERT_FALSE(shown.empty());

    const std::string stem = bbs_.dir + "/Message_Bases/LOCAL.TEXT";
    {
        std::fstream f(stem, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(f.good());
        const ULONG start = msgs[0]->xmsg.start, length = msgs[0]->xmsg.length;
        f.seekp(start);
        f << std::string(std::min<ULONG>(length, 40), 'X');
    }
    Settings.CtrlA = 1;
    ASSERT_TRUE(Show(msgs[0]));
    const std::string withKludges = MleText(hwndMLE);
    EXPECT_EQ(withKludges.find("XXXX"), std::string::npos);
    EXPECT_NE(withKludges.find('\x01'), std::string::npos);
    Settings.CtrlA = 0;
    ASSERT_TRUE(Show(msgs[0]));
    EXPECT_EQ(MleText(hwndMLE), shown);

    ASSERT_TRUE(Show(msgs[1]));
    EXPECT_EQ(MleText(hwndMLE), Expected(Raw(msgs[1]), false, false));
}

// A refill may build a new record where a freed one lay; the reader tells the messages apart
// by identity and reads the other message's text.
TEST_F(GetMessageTest, ANewRecordAtTheSameAddressIsReadAsTheOtherMessage)
{
    auto msgs = Enter("LOCAL");
    ASSERT_GE(msgs.size(), 3u);
    ASSERT_TRUE(Show(msgs[0]));
    const MSGRECORD saved = *msgs[0];
    const std::string other = Expected(Raw(msgs[2]), false, false);
    ASSERT_NE(MleText(hwndMLE), other);

    std::memcpy(&msgs[0]->xmsg, &msgs[2]->xmsg, sizeof(XMSG));
    msgs[0]->xidx = msgs[2]->xidx;
    msgs[0]->num = msgs[2]->num;
    ASSERT_TRUE(Show(msgs[0]));
    EXPECT_EQ(MleText(hwndMLE), other);
    *msgs[0] = saved;
}

// No record, or a freed one: the reader is left empty and the answer is FALSE. A message
// without a text shows its header, an empty text and the default recipient address.
TEST_F(GetMessageTest, NoRecordLeavesTheReaderEmptyAnEmptyTextShowsTheHeader)
{
    auto msgs = Enter("LOCAL");
    ASSERT_GE(msgs.size(), 5u);
    ASSERT_TRUE(Show(msgs[0]));
    ASSERT_NE(FieldText(hwndENFrom), "");
    EXPECT_FALSE(Show(nullptr));
    EXPECT_EQ(FieldText(hwndENFrom), "");
    EXPECT_EQ(MleText(hwndMLE), "");

    PMSGRECORD gone = msgs[1];
    WinSendMsg(msgs_, CM_REMOVERECORD, nullptr, MPFROM2SHORT(0, CMA_FREE));
    EXPECT_FALSE(Show(gone));
    EXPECT_EQ(FieldText(hwndENSubj), "");

    msgs = Enter("LOCAL");
    PMSGRECORD empty = nullptr;
    for (auto *r : msgs)
        if (Expected(Raw(r), false, false).empty())
            empty = r;
    ASSERT_NE(empty, nullptr) << "mkbbs writes message 5 without a body";
    ASSERT_TRUE(Show(empty));
    EXPECT_EQ(MleText(hwndMLE), "");
    EXPECT_NE(FieldText(hwndENFrom), "");
    char def[MSG_CCHADDRESS] = "";
    Make4D(def, DefaultAddress(&empty->pArea->areadef));
    if (Raw(empty).find("\x01REPLY:") == std::string::npos) {
        EXPECT_EQ(FieldText(hwndENToAddr), def);
    }
}

// In an addressed area the recipient address comes from the header.
TEST_F(GetMessageTest, NetmailShowsTheHeadersDestination)
{
    auto msgs = Enter("NETMAIL");
    ASSERT_FALSE(msgs.empty());
    PMSGRECORD m = msgs[0];
    ASSERT_TRUE(Show(m));
    char to[40];
    snprintf(to, sizeof to, "%u:%u/%u.%u", m->xmsg.d_zone, m->xmsg.d_net, m->xmsg.d_node,
             m->xmsg.d_point);
    EXPECT_EQ(FieldText(hwndENToAddr), to);
}

} // namespace
