// The index checksums: the BBS's values, an independent CRC computation, and the index
// files of a generated BBS written by code that shares nothing with ours.
#include "msgbase/crc.h"
#include "msgbase/msgbase.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

USHORT Csum16(std::string s) { return csum16str(s.data()); }
ULONG Crc32(std::string s, BOOL cs) { return static_cast<ULONG>(crc32str(s.data(), cs)); }

// ---- csum16str --------------------------------------------------------------------

struct Csum16Case {
    std::string text;
    USHORT sum;
};

TEST(Csum16, GivesTheBbsValues)
{
    // One byte b (even) gives b >> 1; the umlaut rows catch folding beyond ASCII a-z,
    // which a locale's toupper or a blanket "& ~0x20" would do.
    const Csum16Case cases[] = {
        {"", 0x0000},
        {"abc", 0x2839},
        {"ABC", 0x2839},
        {"\x84", 0x0042},   // CP850 a-umlaut stays as it is...
        {"\x8E", 0x0047},   // ...and differs from A-umlaut
        {"\xE4", 0x0072},   // Latin-1 a-umlaut is not folded to 0xC4 either
        {"\xC4", 0x0062},
        {"`", 0x0030},      // neighbours of a-z stay themselves
        {"@", 0x0020},
        {"{", (0x7B >> 1) ^ 0xA000},
        {"[", (0x5B >> 1) ^ 0xA000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Csum16(c.text), c.sum) << '"' << c.text << '"';
}

TEST(Csum16, FoldsOnlyAsciiLetters)
{
    EXPECT_EQ(Csum16("Gruesse aus Koeln, Zone 2"), Csum16("GRUESSE AUS KOELN, ZONE 2"));
    EXPECT_NE(Csum16("M\x81ller"), Csum16("M\x9Aller"));  // CP850 u-umlaut / U-umlaut
    EXPECT_EQ(Csum16("m\x81ller"), Csum16("M\x81LLER"));
    EXPECT_NE(Csum16("ab"), Csum16("ba"));               // the order counts
}

// ---- crc32str ---------------------------------------------------------------------

// The textbook bit-at-a-time reflected CRC-32, with the register's start and final
// inversion as parameters. With ~0 and inversion it is the common CRC-32 of zlib.
ULONG BitwiseCrc(const std::string &s, ULONG init, bool invert)
{
    ULONG reg = init;
    for (unsigned char c : s) {
        reg ^= c;
        for (int k = 0; k < 8; k++)
            reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return invert ? ~reg : reg;
}

std::string AsciiUpper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return s;
}

TEST(Crc32, GivesTheBbsValues)
{
    EXPECT_EQ(cr3tab[1], 0x77073096u);
    EXPECT_EQ(Crc32("abc", TRUE), 0xCA6598D0u);
    EXPECT_EQ(Crc32("ABC", TRUE), 0x5CC2DA5Au);
    EXPECT_EQ(Crc32("abc", FALSE), 0x5CC2DA5Au);
    EXPECT_EQ(Crc32("", TRUE), 0u);
    // A MSGID serial 0x07030509 is checksummed as the text without leading zeros.
    EXPECT_NE(Crc32("7030509", TRUE), Crc32("07030509", TRUE));
}

TEST(Crc32, AgreesWithAnIndependentComputation)
{
    // Anchor the reference first: the standard check value of CRC-32.
    ASSERT_EQ(BitwiseCrc("123456789", 0xFFFFFFFFu, true), 0xCBF43926u);

    for (int i = 0; i < CR3TAB_SIZE; i++)
        ASSERT_EQ(cr3tab[i], BitwiseCrc(std::string(1, char(i)), 0, false)) << i;

    const std::string texts[] = {
        "7030509", "4e38220c", "All", "Gr\x81\xE1" "e aus M\x81nchen", "\xFF\x80\x7F\x01",
        std::string(300, 'x'), "Mixed Case with Digits 0123 and {braces}",
    };
    for (const auto &s : texts) {
        ULONG ours = Crc32(s, TRUE);
        EXPECT_EQ(ours, BitwiseCrc(s, 0, false)) << s;
        // Started at 0 and not inverted, the register differs from the common CRC-32 by
        // the common CRC-32 of as many zero bytes: the start value's contribution.
        EXPECT_EQ(ours, BitwiseCrc(s, ~0u, true) ^ BitwiseCrc(std::string(s.size(), '\0'), ~0u, true))
            << s;
        EXPECT_EQ(Crc32(s, FALSE), BitwiseCrc(AsciiUpper(s), 0, false)) << s;
    }
}

// ---- a BBS written by the generator ---------------------------------------------

// Turns the generator's manifest into plain lines the test reads without a JSON parser;
// texts go back to their CP850 bytes, in hex, so they compare byte for byte.
const char kFlatten[] = R"(import json, sys
m = json.load(open(sys.argv[1], encoding="utf-8"))
with open(sys.argv[2], "w") as out:
    for a in m["areas"]:
        if not a["files"]:
            continue
        out.write("A %s %d\n" % (a["stem"], a["message_count"]))
        for g in a.get("messages", []):
            x = g["index"]
            out.write("M %d %s %s %s %d %d %d %d %d %d %d %d\n" % (
                g["record"], g["from"].encode("cp850").hex() or "-",
                g["to"].encode("cp850").hex() or "-", g["subj"].encode("cp850").hex() or "-",
                x["to"], x["from"], x["subj"], x["msgidcrc"], x["msgidserialno"],
                x["replycrc"], x["replyserialno"], g["reply_to"] or 0))
)";

struct ListedMessage {
    unsigned record = 0;
    std::string from, to, subj;
    ULONG to_sum = 0, from_sum = 0, subj_sum = 0;
    ULONG msgidcrc = 0, serial = 0, replycrc = 0, replyserial = 0;
    unsigned reply_to = 0;
};

struct ListedArea {
    std::string stem;
    unsigned count = 0;
    std::vector<ListedMessage> messages;
};

std::string Unhex(const std::string &h)
{
    std::string s;
    if (h == "-")
        return s;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
}

std::vector<ListedArea> ReadListing(const std::string &path)
{
    std::vector<ListedArea> areas;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string tag;
        ls >> tag;
        if (tag == "A") {
            areas.emplace_back();
            ls >> areas.back().stem >> areas.back().count;
        } else if (tag == "M" && !areas.empty()) {
            ListedMessage m;
            std::string from, to, subj;
            ls >> m.record >> from >> to >> subj >> m.to_sum >> m.from_sum >> m.subj_sum >>
                m.msgidcrc >> m.serial >> m.replycrc >> m.replyserial >> m.reply_to;
            m.from = Unhex(from), m.to = Unhex(to), m.subj = Unhex(subj);
            areas.back().messages.push_back(m);
        }
    }
    return areas;
}

template <typename Rec> std::vector<Rec> ReadRecords(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<Rec> recs;
    Rec r;
    while (in.read(reinterpret_cast<char *>(&r), sizeof r))
        recs.push_back(r);
    return recs;
}

// A header text field as a string: the BBS need not terminate it inside the field.
template <size_t N> std::string FieldText(const char (&field)[N])
{
    char copy[N + 1];
    std::memcpy(copy, field, N);
    copy[N] = '\0';
    return copy;
}

ULONG MsgIdCrc(ULONG serial)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(serial));
    return Crc32(hex, TRUE);
}

TEST(GeneratedBbs, IndexChecksumsAgreeWithTheHeaders)
{
    // ctest names the generator; run by hand, the one in the source tree is used.
    const char *env = std::getenv("TVREDIT_MKBBS");
    std::string mkbbs = env && *env ? env : TVREDIT_SOURCE_DIR "/tools/mkbbs/mkbbs.py";
    ASSERT_TRUE(std::ifstream(mkbbs).good()) << mkbbs;
    std::string dir = testkit::TempDir("msgcore-bbs");
    std::string bbs = dir + "/bbs", manifest = dir + "/manifest.json";
    std::string flatten = dir + "/flatten.py", listing = dir + "/listing.txt";
    std::ofstream(flatten) << kFlatten;

    std::string gen = "python3 '" + mkbbs + "' --out '" + bbs +
                      "' --seed 3 --messages 30 --json > '" + manifest + "'";
    ASSERT_EQ(std::system(gen.c_str()), 0) << gen;
    std::string flat = "python3 '" + flatten + "' '" + manifest + "' '" + listing + "'";
    ASSERT_EQ(std::system(flat.c_str()), 0) << flat;
    std::vector<ListedArea> areas = ReadListing(listing);
    ASSERT_FALSE(areas.empty());

    // The comparison only means something if the fixture exercises the awkward rules.
    bool sawHighByte = false, sawShortSerial = false, sawHighSum = false, sawReply = false;
    size_t checked = 0;
    for (const auto &area : areas) {
        SCOPED_TRACE(area.stem);
        auto hdrs = ReadRecords<XMSG>(bbs + "/" + area.stem + MSG_EXT_DATA);
        auto idxs = ReadRecords<XIDX>(bbs + "/" + area.stem + MSG_EXT_INDEX);
        ASSERT_EQ(hdrs.size(), area.count);
        ASSERT_EQ(idxs.size(), area.count);
        ASSERT_EQ(area.messages.size(), area.count);

        for (const auto &m : area.messages) {
            SCOPED_TRACE("record " + std::to_string(m.record));
            ASSERT_GE(m.record, 1u);
            ASSERT_LE(m.record, area.count);
            // Whole records only: their integer fields are misaligned for a reference.
            const XMSG &h = hdrs[m.record - 1];
            const XIDX &x = idxs[m.record - 1];
            std::string from = FieldText(h.from), to = FieldText(h.to), subj = FieldText(h.subj);
            EXPECT_EQ(from, m.from);
            EXPECT_EQ(to, m.to);
            EXPECT_EQ(subj, m.subj);

            // Ours against the generator's, as written into the file and the manifest.
            EXPECT_EQ(csum16str(to.data()), USHORT(x.to));
            EXPECT_EQ(csum16str(from.data()), USHORT(x.from));
            EXPECT_EQ(csum16str(subj.data()), USHORT(x.subj));
            EXPECT_EQ(ULONG(x.to), m.to_sum);
            EXPECT_EQ(ULONG(x.from), m.from_sum);
            EXPECT_EQ(ULONG(x.subj), m.subj_sum);

            ULONG serial = static_cast<ULONG>(x.msgidserialno);
            EXPECT_EQ(serial, m.serial);
            EXPECT_EQ(static_cast<ULONG>(x.msgidcrc), MsgIdCrc(serial));
            EXPECT_EQ(static_cast<ULONG>(x.msgidcrc), m.msgidcrc);

            // A reply carries the identity of the message it answers.
            EXPECT_EQ(static_cast<ULONG>(x.replycrc), m.replycrc);
            EXPECT_EQ(static_cast<ULONG>(x.replyserialno), m.replyserial);
            if (m.reply_to) {
                ASSERT_LE(m.reply_to, area.count);
                const XIDX &answered = idxs[m.reply_to - 1];
                EXPECT_EQ(LONG(x.replycrc), LONG(answered.msgidcrc));
                EXPECT_EQ(LONG(x.replyserialno), LONG(answered.msgidserialno));
                sawReply = true;
            }
            if (x.replyserialno) {
                EXPECT_EQ(static_cast<ULONG>(x.replycrc),
                          MsgIdCrc(static_cast<ULONG>(x.replyserialno)));
            }

            for (const std::string *s : {&from, &to, &subj})
                for (unsigned char c : *s)
                    sawHighByte |= c >= 0x80;
            sawShortSerial |= serial < 0x10000000u;
            sawHighSum |= x.to >= 0x8000 || x.from >= 0x8000 || x.subj >= 0x8000;
            checked++;
        }
    }
    EXPECT_GE(checked, 30u);
    EXPECT_TRUE(sawHighByte) << "no name or subject with a byte above 0x7F";
    EXPECT_TRUE(sawShortSerial) << "no serial with a leading zero digit";
    EXPECT_TRUE(sawHighSum) << "no checksum of 0x8000 or above";
    EXPECT_TRUE(sawReply) << "no reply";
    testkit::RemoveTree(dir);
}

} // namespace
