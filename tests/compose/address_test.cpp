// Addresses the reader shows and the editor completes: Make4D's completion against a
// default, and the sender and recipient addresses of a shown message.
#include "compose/message.h"

#include "app/globals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Make4DCase {
    const char *buf;
    const char *adr;   // null: the partial address completes against itself
    const char *want;
};

const Make4DCase kMake4D[] = {
    {"5", "2:240/1.7", "2:240/5.0"},               // the default's point is never taken
    {"241/7", "2:240/1.7", "2:241/7.0"},
    {"3:100/200.4", "2:240/1.7", "3:100/200.4"},
    {"", "2:240/1.7", "2:240/1.0"},
    {"240/5832", nullptr, "240:240/5832.0"},        // a typed address against itself
    {"5832.3", "2:240/1.0", "2:240/5832.3"},
    {"2:240/5832.0", "", "2:240/5832.0"},
    {"7", "", "0:0/7.0"},                           // what the default lacks is 0
    {"65535:65535/65535.65535", "1:1/1", "65535:65535/65535.65535"},
    {"010/0x1F", "2:240/1", "2:8/31.0"},            // octal and hexadecimal as %i reads them
    {"08", "2:240/1", "2:240/0.0"},                 // 8 is no octal digit: the node is 0
    {"2:240x/5", "1:1/1", "2:240/1.0"},             // reading stops at the first misfit
    {" 2: 240/ 5", "1:1/1", "2:240/5.0"},           // %i skips blanks before a number
    {"2 :240/5", "1:1/1", "2:1/1.0"},               // but a separator must follow at once
    {"abc", "2:240/1", "2:240/1.0"},
    {"-1/-2.-3", "2:240/1", "2:-1/-2.-3"},
    // Out of the range of a LONG: the nearest end of it, never undefined.
    {"99999999999:1/1", "", "2147483647:1/1.0"},
    {"-99999999999:1/1", "", "-2147483648:1/1.0"},
    {"-2147483648:0x7FFFFFFF/1", "", "-2147483648:2147483647/1.0"},
};

TEST(Make4D, CompletesPartialAddressesAgainstTheDefault)
{
    for (const auto &c : kMake4D) {
        SCOPED_TRACE(std::string(c.buf) + " against " + (c.adr ? c.adr : "itself"));
        char buf[MSG_CCHADDRESS];
        std::snprintf(buf, sizeof buf, "%s", c.buf);
        char adr[MSG_CCHADDRESS];
        std::snprintf(adr, sizeof adr, "%s", c.adr ? c.adr : "");
        int n = Make4D(buf, c.adr ? adr : buf);
        EXPECT_STREQ(buf, c.want);
        EXPECT_EQ(n, int(std::strlen(c.want)));
    }
}

TEST(Make4D, TheLongestResultFitsTheCallersBuffer)
{
    char buf[MSG_CCHADDRESS] = "-2147483648:-2147483648/-2147483648.-2147483648";
    EXPECT_EQ(Make4D(buf, buf), 47);
    EXPECT_LT(std::strlen(buf), size_t(MSG_CCHADDRESS));
}

// ---- the addresses of a shown message ------------------------------------------------

class View : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(&tvcfg, 0, sizeof tvcfg);
        tvcfg.aka[0] = aka_;
        tvcfg.akacount = 1;
        std::memset(&area_, 0, sizeof area_);
        std::memset(&xmsg_, 0, sizeof xmsg_);
    }
    void TearDown() override { std::memset(&tvcfg, 0, sizeof tvcfg); }

    MSGVIEW Show(const char *text)
    {
        MSGVIEW v;
        GetMessageView(&area_, &xmsg_, text, &v);
        return v;
    }

    char aka_[16] = "2:240/1.0";
    AREADEF area_;
    XMSG xmsg_;
};

TEST_F(View, SenderAddressFromTheHeader)
{
    xmsg_.o_zone = 2, xmsg_.o_net = 240, xmsg_.o_node = 5832, xmsg_.o_point = 0;
    EXPECT_STREQ(Show(nullptr).szFromAddr, "2:240/5832.0");
    xmsg_.o_zone = 65535, xmsg_.o_net = 65535, xmsg_.o_node = 65535, xmsg_.o_point = 65535;
    EXPECT_STREQ(Show(nullptr).szFromAddr, "65535:65535/65535.65535");
}

struct ReplyCase {
    const char *what;
    const char *text;   // null: a message without text
    const char *want;
};

const ReplyCase kReply[] = {
    {"REPLY kludge", "\x01MSGID: 2:240/1 1\n\x01REPLY: 2:240/5832 12345678\nHi\n", "2:240/5832.0"},
    {"node and point only", "\x01REPLY: 5832.3 12345678\nHi\n", "2:240/5832.3"},
    {"no REPLY kludge", "\x01MSGID: 2:240/7 1\nHi\n", "2:240/1.0"},
    {"empty text", "", "2:240/1.0"},
    {"no text", nullptr, "2:240/1.0"},
    {"REPLY in the middle of a line", "Hi \x01REPLY: 3:1/2 1\n", "3:1/2.0"},
    {"digits searched on into the next line", "\x01REPLY: none\nsee 7/8 ok\n", "2:7/8.0"},
    {"kludge cut off after its name", "Hi\n\x01REPLY:", "2:240/1.0"},
    {"kludge cut off after the blank", "Hi\n\x01REPLY: ", "2:240/1.0"},
    {"no blank after the name", "\x01REPLY:9:9/9 1\n", "2:9/9.0"},  // the zone is the one skipped
};

TEST_F(View, RecipientAddressFromTheReplyKludge)
{
    for (const auto &c : kReply) {
        SCOPED_TRACE(c.what);
        xmsg_.d_zone = 9, xmsg_.d_net = 9, xmsg_.d_node = 9;   // not used outside netmail
        EXPECT_STREQ(Show(c.text).szToAddr, c.want);
    }
}

TEST_F(View, AnOverlongAddressRunIsCutToTheField)
{
    std::string text = "\x01REPLY: 1:2/" + std::string(500, '3') + "\n";
    char buf[MSG_CCHADDRESS];
    ReplyKludgeAddress(text.c_str(), buf);
    EXPECT_EQ(std::strlen(buf), size_t(MSG_CCHADDRESS - 1));
    EXPECT_STREQ(Show(text.c_str()).szToAddr, "1:2/2147483647.0");
}

TEST_F(View, NetmailTakesTheRecipientFromTheHeader)
{
    area_.Flags = AREAF_NETMAIL;
    xmsg_.d_zone = 2, xmsg_.d_net = 241, xmsg_.d_node = 7, xmsg_.d_point = 3;
    EXPECT_STREQ(Show("\x01REPLY: 1:1/1 1\n").szToAddr, "2:241/7.3");
}

TEST_F(View, TheAreasOwnAddressIsTheDefault)
{
    char own[] = "3:333/33.3";
    area_.Address = own;
    EXPECT_STREQ(Show("").szToAddr, "3:333/33.0");
    char empty[] = "";
    area_.Address = empty;
    EXPECT_STREQ(Show("").szToAddr, "2:240/1.0");
    tvcfg.aka[0] = nullptr;
    EXPECT_STREQ(Show("").szToAddr, "0:0/0.0");
}

TEST_F(View, HeaderTextsAsStoredAndCutToTheirFields)
{
    std::memset(xmsg_.from, 'F', sizeof xmsg_.from);   // fills its field to the last byte
    std::strcpy(xmsg_.to, "Bob");
    std::strcpy(xmsg_.subj, "Re: a subject");
    std::strcpy(xmsg_.date, "05 Jan 03  09:07:03");
    MSGVIEW v = Show(nullptr);
    EXPECT_EQ(std::string(v.szFrom), std::string(XMSG_CCHFROM, 'F'));
    EXPECT_STREQ(v.szTo, "Bob");
    EXPECT_STREQ(v.szSubj, "Re: a subject");
    EXPECT_STREQ(v.szDate, "05 Jan 03  09:07:03");
}

} // namespace
