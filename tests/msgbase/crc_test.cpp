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

} // namespace
