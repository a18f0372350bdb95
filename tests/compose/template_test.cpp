// Starting a message: the template of each kind, its macros and marks, the date of a new
// message and the date text of a header read back into the list's date and time.
#include "compose/message.h"

#include "app/globals.h"
#include "pm/dos/proc_internal.h"
#include "pm/prf/prf.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>

namespace {

char kFrom[] = "Hans Meier", kFromAddr[] = "2:240/5832.0", kTo[] = "Carla Mertens",
     kToAddr[] = "2:240/1.0", kSubj[] = "Re: Quoting", kDate[] = "05 Jan 03  09:07:03",
     kEditFrom[] = "Sysop Sam", kEditTo[] = "Hans Meier", kArea[] = "TAVRA.SUPPORT",
     kOneWord[] = "Cher";

TEMPLATEFIELDS Fields()
{
    return {kFrom, kFromAddr, kTo, kToAddr, kSubj, kDate, kEditFrom, kEditTo, kArea};
}

struct ExpandCase {
    const char *tmpl;
    const char *want;
    ULONG insert, cursor;
};

const ExpandCase kExpand[] = {
    {"%n|%v|%a|%N|%V|%A|%S|%D|%U|%u|%T|%t|%F",
     "Hans Meier|Hans|2:240/5832.0|Carla Mertens|Carla|2:240/1.0|Re: Quoting|"
     "05 Jan 03  09:07:03|Sysop Sam|Sysop|Hans Meier|Hans|TAVRA.SUPPORT", 0, 0},
    {"%%", "", 0, 0},                          // the cursor mark alone
    {"a%xb", "a%xb", 0, 0},                    // an unknown macro stays as it is
    {"100%", "100%", 0, 0},                    // a '%' that ends the template stays
    {"%%%%", "", 0, 0},
    {"Hi %v,\n\n%>\n\nBye %u%%", "Hi Hans,\n\n\n\nBye Sysop", 10, 21},
    {"%%Hi\n%>", "Hi\n", 3, 0},                // cursor in front of the quote
    {"a%>b%>c", "abc", 2, 0},                  // the later mark counts
    {"a%%b%%c", "abc", 0, 2},
    {"%>", "", 0, 0},
    {"\x8e%v\x81", "\x8eHans\x81", 0, 0},      // CP850 characters pass as they are
};

TEST(Template, MacrosAndMarks)
{
    TEMPLATEFIELDS f = Fields();
    for (const auto &c : kExpand) {
        SCOPED_TRACE(c.tmpl);
        char out[TEMPLATE_CCHMAX];
        ULONG insert = 99, cursor = 99;
        ULONG cb = ExpandTemplate(c.tmpl, &f, out, &insert, &cursor);
        EXPECT_STREQ(out, c.want);
        EXPECT_EQ(cb, ULONG(std::strlen(c.want)));
        EXPECT_EQ(insert, c.insert);
        EXPECT_EQ(cursor, c.cursor);
    }
}

TEST(Template, FieldsAsTheControlsHandThemOver)
{
    std::string longName(120, 'L');
    TEMPLATEFIELDS f = {};
    f.pszFrom = kOneWord;               // a name without blank is its own first word
    f.pszTo = longName.data();          // read with 79 characters
    std::string longArea(120, 'A');
    f.pszArea = longArea.data();        // the area's name is no field: whole
    char out[TEMPLATE_CCHMAX];
    ExpandTemplate("%v|%n|%N|%V|%S|%U|%F", &f, out, nullptr, nullptr);
    EXPECT_EQ(std::string(out), "Cher|Cher|" + std::string(79, 'L') + "|" + std::string(79, 'L') +
                                    "|||" + longArea);
    EXPECT_EQ(ExpandTemplate(nullptr, &f, out, nullptr, nullptr), 0u);
    EXPECT_STREQ(out, "");
}

// A template of 4,095 characters whose macros expand far beyond the buffer: the expansion is
// cut at the buffer's last character, and a mark beyond the cut stands at the end.
TEST(Template, AnExpansionBeyondTheBufferIsCut)
{
    TEMPLATEFIELDS f = Fields();
    std::string tmpl;
    while (tmpl.size() + 2 <= TEMPLATE_CCHMAX - 1 - 4)
        tmpl += "%D";
    tmpl += "%>%%";
    char out[TEMPLATE_CCHMAX + 16];
    std::memset(out, 'X', sizeof out);
    ULONG insert = 0, cursor = 0;
    ULONG cb = ExpandTemplate(tmpl.c_str(), &f, out, &insert, &cursor);
    EXPECT_EQ(cb, ULONG(TEMPLATE_CCHMAX - 1));
    EXPECT_EQ(out[TEMPLATE_CCHMAX - 1], '\0');
    EXPECT_EQ(out[TEMPLATE_CCHMAX], 'X');
    EXPECT_EQ(insert, cb);
    EXPECT_EQ(cursor, cb);
    std::string want;
    while (want.size() < TEMPLATE_CCHMAX - 1)
        want += kDate;
    EXPECT_EQ(std::string(out), want.substr(0, TEMPLATE_CCHMAX - 1));
}

TEST(Template, KeyOfEachKindOfMessage)
{
    struct { BOOL reply, quote, forward; const char *key; } kinds[] = {
        {FALSE, FALSE, FALSE, "New"},    {TRUE, FALSE, FALSE, "Reply"},
        {TRUE, TRUE, FALSE, "Quote"},    {FALSE, FALSE, TRUE, "Forward"},
    };
    for (const auto &k : kinds)
        EXPECT_STREQ(TemplateKey(k.reply, k.quote, k.forward), k.key);
}

TEST(Template, ReadFromTheUserProfile)
{
    std::string dir = testkit::TempDir("template");
    mkdir((dir + "/cfg").c_str(), 0700);
    setenv("TVREDIT_CONFIG_DIR", (dir + "/cfg").c_str(), 1);
    hiniUser = PrfOpenProfile(NULLHANDLE, "TVREDIT.INI");
    ASSERT_NE(hiniUser, NULLHANDLE);
    std::string big(TEMPLATE_CCHMAX + 100, 'q');
    ASSERT_TRUE(PrfWriteProfileString(hiniUser, "Templates", "Quote", "Hi %v!\n%>\n"));
    ASSERT_TRUE(PrfWriteProfileString(hiniUser, "Templates", "Forward", big.c_str()));

    char buf[TEMPLATE_CCHMAX];
    EXPECT_EQ(ReadTemplate(TemplateKey(TRUE, TRUE, FALSE), buf), 10u);
    EXPECT_STREQ(buf, "Hi %v!\n%>\n");
    EXPECT_EQ(ReadTemplate(TemplateKey(FALSE, FALSE, FALSE), buf), 0u);   // none: empty
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(ReadTemplate(TemplateKey(FALSE, FALSE, TRUE), buf), ULONG(TEMPLATE_CCHMAX - 1));

    PrfCloseProfile(hiniUser);
    hiniUser = NULLHANDLE;
    unsetenv("TVREDIT_CONFIG_DIR");
    testkit::RemoveTree(dir);
}

// ---- dates --------------------------------------------------------------------------

std::chrono::system_clock::time_point At(int y, int mon, int d, int h, int m, int s)
{
    std::tm tm{};
    tm.tm_year = y - 1900, tm.tm_mon = mon - 1, tm.tm_mday = d;
    tm.tm_hour = h, tm.tm_min = m, tm.tm_sec = s;
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

TEST(Date, CurrentDateInTheFidoNetForm)
{
    setenv("TZ", "UTC", 1);
    tzset();
    struct { std::chrono::system_clock::time_point at; const char *want; } dates[] = {
        {At(2003, 1, 5, 9, 7, 3), "05 Jan 03  09:07:03"},
        {At(1999, 12, 31, 23, 59, 59), "31 Dec 99  23:59:59"},
        {At(2000, 2, 29, 0, 0, 0), "29 Feb 00  00:00:00"},
        {At(2026, 7, 14, 12, 30, 45), "14 Jul 26  12:30:45"},
    };
    for (const auto &d : dates) {
        pm::SetTestClock(pm::TestClock::At(d.at));
        char buf[MSG_CCHDATETEXT];
        std::memset(buf, 'X', sizeof buf);
        EXPECT_EQ(GetCurrentDate(buf), buf);
        EXPECT_STREQ(buf, d.want);
    }
    pm::SetTestClock(std::nullopt);
}

struct CdateCase {
    const char *text;
    CDATE want;
    CTIME wantTime;
};

const CDATE kOld = {9, 9, 9};
const CTIME kOldTime = {9, 9, 9, 9};

const CdateCase kCdate[] = {
    {"05 Jan 96  23:59:10", {5, 1, 96}, {23, 59, 10, 0}},
    {"5 jan 96 1:02:03", {5, 1, 96}, {1, 2, 3, 0}},          // single blanks, lower case
    {"05 Xyz 96  23:59:10", {5, 0, 96}, {23, 59, 10, 0}},    // no month
    {"31 Dec 00  00:00:00", {31, 12, 0}, {0, 0, 0, 0}},      // year as written, no century
    {"14 Jul 26  12:30:45", {14, 7, 26}, {12, 30, 45, 0}},
    {"05 Jan 96", {5, 1, 96}, {9, 9, 9, 0}},                  // what is not there keeps its value
    {"05 Jan 96  23", {5, 1, 96}, {23, 9, 9, 0}},
    {"05", {5, 0, 9}, {9, 9, 9, 0}},
    {"", {9, 0, 9}, {9, 9, 9, 0}},                            // a month never read is none
    {"Jan 05 96", {9, 0, 9}, {9, 9, 9, 0}},
    {"123 Feb 03  1:2:3", {12, 0, 9}, {9, 9, 9, 0}},          // a day of two digits at most
    {"01 Au 99  01:01:01", {1, 8, 99}, {1, 1, 1, 0}},         // part of a name is found
    {"01 December 99 01:01:01", {1, 12, 9}, {9, 9, 9, 0}},    // "DEC", then "ember" is no year
};

TEST(Date, HeaderDateTextIntoDateAndTime)
{
    for (const auto &c : kCdate) {
        SCOPED_TRACE(c.text);
        CDATE cd = kOld;
        CTIME ct = kOldTime;
        std::string text = c.text;
        CdateCtime(text.data(), &cd, &ct);
        EXPECT_EQ(cd.day, c.want.day);
        EXPECT_EQ(cd.month, c.want.month);
        EXPECT_EQ(cd.year, c.want.year);
        EXPECT_EQ(ct.hours, c.wantTime.hours);
        EXPECT_EQ(ct.minutes, c.wantTime.minutes);
        EXPECT_EQ(ct.seconds, c.wantTime.seconds);
        EXPECT_EQ(ct.ucReserved, 0);
    }
}

// Every date this program writes reads back as the date and time it was written at.
TEST(Date, WrittenDatesReadBack)
{
    setenv("TZ", "UTC", 1);
    tzset();
    for (int mon = 1; mon <= 12; mon++) {
        pm::SetTestClock(pm::TestClock::At(At(2000 + mon, mon, mon + 10, mon + 5, mon * 4, mon * 3)));
        char buf[MSG_CCHDATETEXT];
        GetCurrentDate(buf);
        CDATE cd = {};
        CTIME ct = {};
        CdateCtime(buf, &cd, &ct);
        EXPECT_EQ(cd.day, mon + 10);
        EXPECT_EQ(cd.month, mon);
        EXPECT_EQ(cd.year, mon);
        EXPECT_EQ(ct.hours, mon + 5);
        EXPECT_EQ(ct.minutes, mon * 4);
        EXPECT_EQ(ct.seconds, mon * 3);
    }
    pm::SetTestClock(std::nullopt);
}

} // namespace
