// Damaged message bases written by the generator: every operation reads within its
// records and files, none crashes, and each gives the sensible answer for what is there.
#include "msgbase/readwrite.h"

#include "app/globals.h"
#include "msgbase/crc.h"
#include "pm/dos/dosmem.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace {

// A field of a packed record by value: gtest's macros bind references, which a misaligned
// field cannot take.
template <typename T> T V(T v) { return v; }

// A file that cannot be opened gives an empty string, the same as an empty file, so the test asks
// Exists separately where the difference matters.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// One test case: kind and area go to the generator as "kind:area", for example
// "lmr-short:NETMAIL", and subdir is the directory below the BBS root that holds the area's files.
// The kind also names the temporary directory and the test.
struct Damage {
    const char *kind, *area, *subdir;
};

// Each kind on its own, in an area it can damage.
const Damage kDamages[] = {
    {"header-partial", "LOCAL", "Message_Bases"},
    {"index-short", "NETMAIL", "Netmail"},
    {"start-beyond", "PRIVATE", "Message_Bases"},
    {"length-beyond", "TAVRA.SUPPORT", "Echo"},
    {"length-huge", "OS2.DEUTSCH", "Message_Bases"},
    {"names-unterminated", "LOCAL", "Message_Bases"},
    {"lmr-short", "NETMAIL", "Netmail"},
    {"text-missing", "PRIVATE", "Message_Bases"},
};

class CorruptBase : public ::testing::TestWithParam<Damage> {};

TEST_P(CorruptBase, EveryOperationStaysWithinWhatIsThere)
{
    const Damage &d = GetParam();
    std::string dir = testkit::TempDir(std::string("rw-corrupt-") + d.kind);
    mkdir((dir + "/cfg").c_str(), 0700);
    mkdir((dir + "/run").c_str(), 0700);
    // Both directories lie in the test's own tree, so state kept by the message layer does not mix
    // with the user's or with another case's.
    setenv("TVREDIT_CONFIG_DIR", (dir + "/cfg").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    std::string bbs = dir + "/bbs";
    std::string gen = "python3 '" + std::string(std::getenv("TVREDIT_MKBBS")) + "' --out '" + bbs +
                      "' --seed 2 --messages 60 --corrupt " + d.kind + ":" + d.area + " > /dev/null";
    ASSERT_EQ(std::system(gen.c_str()), 0) << gen;
    std::snprintf(SystemPath, sizeof SystemPath, "%s\\", bbs.c_str());

    std::string path = bbs + "/" + d.subdir, file = path + "/" + d.area;
    std::string name = d.area;
    std::string data = ReadFile(file + ".DATA"), index = ReadFile(file + ".INDEX");
    std::string text = ReadFile(file + ".TEXT");
    bool haveText = Exists(file + ".TEXT");
    // The division drops a partial header at the end: only whole records count.
    const ULONG headers = ULONG(data.size() / XMSG_SIZE);
    // Records with both a whole header and a whole index record. The loop below runs over these,
    // while max and the number of a new message follow the headers alone.
    const ULONG pairs = std::min(headers, ULONG(index.size() / XIDX_SIZE));
    ASSERT_GT(pairs, 2u);

    ULONG max = 0, lmr = 0;
    EXPECT_TRUE(GetAreaStat(path.data(), name.data(), &max, &lmr));
    EXPECT_EQ(max, headers);
    EXPECT_LE(lmr, max);
    if (std::string(d.kind) == "lmr-short") {
        EXPECT_EQ(lmr, 0u);
    }

    PXMSG hdrs = nullptr;
    PXIDX idxs = nullptr;
    ASSERT_EQ(ReadAreaRecords(file.data(), &hdrs, &idxs), pairs);

    USERRECORD area;
    std::memset(&area, 0, sizeof area);
    area.areadef.Path = path.data();
    area.areadef.Name = name.data();
    char copyName[] = "COPY";
    char target[MSG_CCHMAXPATH];
    ASSERT_NE(MakeFullPath(target, nullptr, copyName), nullptr);
    ULONG copies = 0;
    for (ULONG n = 0; n < pairs; n++) {
        SCOPED_TRACE("record " + std::to_string(n + 1));
        XMSG h = hdrs[n];
        XIDX x = idxs[n];
        ULONG start = ULONG(h.start), length = h.length;
        // The order of the tests matters: start is cast from a signed field, and the subtraction
        // would wrap if start lay beyond the end. With 1000 bytes of text and start 900, length
        // 100 is inside and 101 is not.
        bool inside = haveText && h.start >= 0 && start <= text.size() && length <= text.size() - start;

        MSGRECORD m;
        std::memset(&m, 0, sizeof m);
        m.xmsg = h;
        PBYTE got = ReadMessageText(&area, &m, nullptr);
        if (!haveText || length == 0) {
            EXPECT_EQ(got, nullptr);
        } else {
            ASSERT_NE(got, nullptr);
            // A text that is cut off still gives a buffer, holding no more than the file has. With
            // 1000 bytes of text, start 900 and length 500 allow at most 100 characters; start
            // 1200 allows only an empty string.
            size_t there = start < text.size() ? text.size() - start : 0;
            EXPECT_LE(std::strlen(reinterpret_cast<char *>(got)), std::min<size_t>(length, there));
        }
        FreeMessageText(got);

        EXPECT_TRUE(CheckIDX(file.data(), n + 1, x));
        // Stricter than reading: a message is copied only if its whole text lies in the file,
        // otherwise the count is 0 and the target must not grow.
        ULONG copied = CopyMessage(file.data(), target, n + 1, x, nullptr);
        EXPECT_EQ(copied, inside ? 1u : 0u);
        if (copied == 1) {
            // The copy's name checksums are the source's, read within the fields even
            // where a name fills its field to the last byte.
            XIDX c;
            std::string ci = ReadFile(bbs + "/Message_Bases/COPY.INDEX");
            // copies still excludes this message, so it is also the zero-based place of the new
            // record in COPY.INDEX.
            ASSERT_GE(ci.size(), (copies + 1) * XIDX_SIZE);
            std::memcpy(&c, ci.data() + copies * XIDX_SIZE, sizeof c);
            EXPECT_EQ(V(c.to), V(x.to));
            EXPECT_EQ(V(c.from), V(x.from));
            EXPECT_EQ(V(c.subj), V(x.subj));
            copies++;
        }
    }
    DosFreeMem(hdrs);
    DosFreeMem(idxs);
    EXPECT_EQ(ReadFile(bbs + "/Message_Bases/COPY.DATA").size(), copies * XMSG_SIZE);

    // A new message goes behind the whole headers, its index record to its header's place.
    MSGRECORD mine;
    std::memset(&mine, 0, sizeof mine);
    mine.pArea = &area;
    std::string body = "after the damage";
    MSGFIELDS f = {body.data(), const_cast<PSZ>("A"), const_cast<PSZ>("B"), const_cast<PSZ>("D"),
                   const_cast<PSZ>("S"), const_cast<PSZ>("2:2/2.0"), const_cast<PSZ>("2:2/3.0")};
    ASSERT_EQ(WriteMessage(&mine, &f, nullptr), ULONG(WMD_OK));
    // Counted from the headers, not the pairs: with 60 whole headers and 58 index records the new
    // message is number 61.
    EXPECT_EQ(mine.num, headers + 1);
    // The exact size also shows that no bytes of a partial header remain, before or behind the new
    // one.
    EXPECT_EQ(ReadFile(file + ".DATA").size(), size_t(headers + 1) * XMSG_SIZE);
    EXPECT_TRUE(CheckIDX(file.data(), mine.num, mine.xidx));
    PBYTE back = ReadMessageText(&area, &mine, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(std::strstr(reinterpret_cast<char *>(back), "\nafter the damage\n--- "), nullptr);
    FreeMessageText(back);

    testkit::RemoveTree(dir);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CorruptBase, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage> &i) {
                             // gtest allows only letters, digits and underscores in a parameter
                             // name, so "lmr-short" becomes "lmr_short".
                             std::string s = i.param.kind;
                             for (char &c : s)
                                 if (c == '-')
                                     c = '_';
                             return s;
                         });

} // namespace
