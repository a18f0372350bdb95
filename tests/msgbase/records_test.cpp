// The message base records against the bytes the BBS reads and writes, and the
// line-end converters between stored texts and edit controls.
#include "msgbase/crlf.h"
#include "msgbase/msgbase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Every field is written through its typed member with a known pattern; the test then
// looks only at the raw bytes, so a wrong offset, width, type or byte order shows up as
// bytes in the wrong place.
constexpr unsigned char kIntPattern[4] = {0x11, 0x22, 0x33, 0x44};

// Integer fields of a packed record may be misaligned: assign them by value, never bind
// a reference to them.
uint32_t IntPattern(size_t width)
{
    uint32_t v = 0;
    for (size_t i = 0; i < width; i++)
        v |= uint32_t(kIntPattern[i]) << (8 * i);
    return v;
}

template <size_t N> void FillText(char (&field)[N])
{
    for (size_t i = 0; i < N; i++)
        field[i] = static_cast<char>('a' + i % 26);
}

unsigned char Expected(bool text, size_t i)
{
    return text ? static_cast<unsigned char>('a' + i % 26) : kIntPattern[i];
}

template <typename Rec> struct Field {
    const char *name;
    size_t offset;
    size_t width;
    bool text;
    std::function<void(Rec &)> fill;
};

#define INT_FIELD(Rec, f, off, w)                                                       \
    Field<Rec>{#f, off, w, false,                                                        \
               [](Rec &r) { r.f = static_cast<decltype(r.f)>(IntPattern(sizeof r.f)); }}
#define TXT_FIELD(Rec, f, off, w) Field<Rec>{#f, off, w, true, [](Rec &r) { FillText(r.f); }}

template <typename Rec> void CheckLayout(const std::vector<Field<Rec>> &fields, size_t size)
{
    // The table itself must tile the record without gaps, as the BBS's layout does.
    size_t next = 0;
    for (const auto &f : fields) {
        EXPECT_EQ(f.offset, next) << f.name;
        next = f.offset + f.width;
    }
    EXPECT_EQ(next, size);

    for (const auto &f : fields) {
        Rec rec;
        std::memset(&rec, 0, sizeof rec);
        f.fill(rec);
        unsigned char bytes[sizeof(Rec)];
        std::memcpy(bytes, &rec, sizeof rec);
        for (size_t i = 0; i < sizeof bytes; i++) {
            bool inside = i >= f.offset && i < f.offset + f.width;
            unsigned char want = inside ? Expected(f.text, i - f.offset) : 0;
            ASSERT_EQ(bytes[i], want) << f.name << " byte " << i;
        }
    }
}

TEST(MessageRecords, HeaderFieldsLieAtTheirFileOffsets)
{
    using R = XMSG;
    CheckLayout<R>({
        INT_FIELD(R, MajorVersion, 0, 1),  INT_FIELD(R, MinorVersion, 1, 1),
        INT_FIELD(R, StructLen, 2, 2),     TXT_FIELD(R, from, 4, 60),
        TXT_FIELD(R, to, 64, 60),          TXT_FIELD(R, subj, 124, 70),
        TXT_FIELD(R, date, 194, 35),       TXT_FIELD(R, indate, 229, 4),
        INT_FIELD(R, msgnum, 233, 4),      INT_FIELD(R, timesread, 237, 4),
        INT_FIELD(R, timerecv, 241, 4),    INT_FIELD(R, length, 245, 4),
        INT_FIELD(R, start, 249, 4),       INT_FIELD(R, Extra1, 253, 4),
        INT_FIELD(R, Extra2, 257, 4),      INT_FIELD(R, Extra3, 261, 4),
        INT_FIELD(R, o_zone, 265, 2),      INT_FIELD(R, o_net, 267, 2),
        INT_FIELD(R, o_node, 269, 2),      INT_FIELD(R, o_point, 271, 2),
        INT_FIELD(R, d_zone, 273, 2),      INT_FIELD(R, d_net, 275, 2),
        INT_FIELD(R, d_node, 277, 2),      INT_FIELD(R, d_point, 279, 2),
        INT_FIELD(R, cost, 281, 2),        INT_FIELD(R, fflags, 283, 2),
        INT_FIELD(R, xflags, 285, 2),      INT_FIELD(R, iflags, 287, 4),
        INT_FIELD(R, oflags, 291, 4),
    }, 295);
}

TEST(MessageRecords, IndexFieldsLieAtTheirFileOffsets)
{
    using R = XIDX;
    CheckLayout<R>({
        INT_FIELD(R, to, 0, 2),             INT_FIELD(R, from, 2, 2),
        INT_FIELD(R, subj, 4, 2),           INT_FIELD(R, msgidcrc, 6, 4),
        INT_FIELD(R, msgidserialno, 10, 4), INT_FIELD(R, replycrc, 14, 4),
        INT_FIELD(R, replyserialno, 18, 4),
    }, 22);
}

TEST(MessageRecords, RecordsReadBackFromAFileImage)
{
    // Two headers back to back, as in a .DATA file: record 2 starts at byte 295 and its
    // 32-bit fields keep their full range (a text offset above 2 GB, a length near 4 GB).
    unsigned char file[2 * XMSG_SIZE] = {};
    unsigned char *rec2 = file + XMSG_SIZE;
    const unsigned char start[4] = {0x78, 0x56, 0x34, 0x92};
    const unsigned char length[4] = {0xF0, 0xFF, 0xFF, 0xFF};
    std::memcpy(rec2 + 249, start, 4);
    std::memcpy(rec2 + 245, length, 4);
    rec2[285] = XF_DELETED | XF_WASDELETED;
    std::memcpy(rec2 + 4, "Sysop", 6);

    XMSG hdr;
    std::memcpy(&hdr, file + XMSG_SIZE, sizeof hdr);
    // Copied out by value: the packed fields are misaligned for a reference.
    LONG hstart = hdr.start;
    ULONG hlength = hdr.length;
    USHORT hxflags = hdr.xflags;
    EXPECT_EQ(hstart, static_cast<LONG>(0x92345678u));
    EXPECT_EQ(hlength, 0xFFFFFFF0u);
    EXPECT_EQ(hxflags, XF_DELETED | XF_WASDELETED);
    EXPECT_STREQ(hdr.from, "Sysop");
}

// ---- line ends ---------------------------------------------------------------------

struct LineEndCase {
    const char *name;
    std::string stored;   // as in the text file
    std::string shown;    // as in the edit control
};

const LineEndCase kLineEnds[] = {
    {"empty", "", ""},
    {"only carriage returns", "\r\r\r", "\n\n\n"},
    {"two lines", "Hallo\rWelt\r", "Hallo\nWelt\n"},
    {"no line end", "Hi", "Hi"},
    {"kludge and umlauts", "\x01MSGID: 1:2/3 4e38220c\r\x84\x94\x81\r", "\x01MSGID: 1:2/3 4e38220c\n\x84\x94\x81\n"},
};

TEST(TextLineEnds, StoredAndShownFormsConvertBothWays)
{
    for (const auto &c : kLineEnds) {
        std::string buf = c.stored;
        CR2LF(buf.data());
        EXPECT_EQ(buf, c.shown) << c.name;
        LF2CR(buf.data());
        EXPECT_EQ(buf, c.stored) << c.name;
    }
}

TEST(TextLineEnds, MixedLineEndsBecomeOneLineEndPerByte)
{
    // Neither direction joins or drops bytes: a CR LF pair stays two line ends.
    char buf[] = "a\r\nb\n\rc";
    CR2LF(buf);
    EXPECT_STREQ(buf, "a\n\nb\n\nc");
    LF2CR(buf);
    EXPECT_STREQ(buf, "a\r\rb\r\rc");
}

TEST(TextLineEnds, StopAtTheTerminator)
{
    // A text buffer is followed by spare bytes; what lies behind the zero is not text.
    char buf[] = {'x', '\r', '\0', '\r', '\n', '\0'};
    CR2LF(buf);
    EXPECT_EQ(std::string(buf, sizeof buf), std::string("x\n\0\r\n\0", 6));
    LF2CR(buf);
    EXPECT_EQ(std::string(buf, sizeof buf), std::string("x\r\0\r\n\0", 6));
}

} // namespace
