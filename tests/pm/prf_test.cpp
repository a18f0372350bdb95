/* Profile files: values, lists, deletion, the on-disk replacement and its sharing between
 * handles, threads and processes, and the tvprf tool. */
#include "pm/prf/prf.h"
#include "pm/prf/profile_internal.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Drives the profile API against real files in temporary directories made anew for each test.
// Values are written through one handle and read back through the same one, a later one or the
// file itself, so that memory and disk are both checked. Put and Value wrap writing and reading,
// and SplitList unpacks the name lists. Further on, threads, forked children and the tvprf program
// work on the same file; they all find it through the environment variables that SetUp sets and
// child processes inherit.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so the bytes
// are there for the next open.
void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Leaves out the two dot entries. The names come in no particular order, and a directory that
// cannot be opened gives an empty list.
std::vector<std::string> DirEntries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

/* A zero-separated list as the queries give it, split into names. */
std::vector<std::string> SplitList(const char *buf, ULONG len)
{
    std::vector<std::string> names;
    // Steps from name to name by length plus one and stops at the empty name that ends the list,
    // or at len. For "New\0\0" with len 5 it takes "New", moves to index 4 and finds the zero
    // there. The buffer must end in a zero, because strlen does not look at len.
    for (ULONG i = 0; i < len && buf[i]; i += std::strlen(buf + i) + 1)
        names.emplace_back(buf + i);
    return names;
}

// Asks for the size first, then for the data. An absent value comes back as a marker text, which
// keeps it apart from a value that is present but empty. With a null key the result is the raw
// list of keys, with a null app the list of applications, zeros included.
std::string Value(HINI h, PCSZ app, PCSZ key)
{
    ULONG size = 0;
    if (!PrfQueryProfileSize(h, app, key, &size))
        return "<absent>";
    std::string v(size, '\0');
    ULONG got = size;
    EXPECT_TRUE(PrfQueryProfileData(h, app, key, v.data(), &got));
    v.resize(got);
    return v;
}

// Stores exactly the bytes of v, with no terminating zero added, unlike PrfWriteProfileString. An
// empty v still passes a non-null pointer and so stores an empty value; a null pointer would
// delete the key.
BOOL Put(HINI h, PCSZ app, PCSZ key, const std::string &v)
{
    return PrfWriteProfileData(h, app, key, const_cast<char *>(v.data()), static_cast<ULONG>(v.size()));
}

class PrfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        config_ = testkit::TempDir("prf-config");
        runtime_ = testkit::TempDir("prf-runtime");
        // Bare profile names resolve in this directory, so a test does not touch the user's own
        // profiles. XDG_RUNTIME_DIR is redirected for the same reason.
        setenv("TVREDIT_CONFIG_DIR", config_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        pm::SetProfileFault(pm::ProfileFault::None);
    }
    void TearDown() override
    {
        // Cleared here as well, because an ASSERT that ends a test early can skip the line that
        // resets the fault.
        pm::SetProfileFault(pm::ProfileFault::None);
        unsetenv("TVREDIT_CONFIG_DIR");
        unsetenv("XDG_RUNTIME_DIR");
        testkit::RemoveTree(config_);
        testkit::RemoveTree(runtime_);
    }

    // A failed open is only recorded as a failure; the caller still gets the null handle and goes
    // on.
    HINI Open(const char *name = "TEST.INI")
    {
        HINI h = PrfOpenProfile(NULLHANDLE, name);
        EXPECT_NE(h, NULLHANDLE) << name;
        return h;
    }
    std::string Path(const char *name = "TEST.INI") const { return config_ + "/" + name; }

    std::string config_, runtime_;
};

TEST_F(PrfTest, ValuesRoundTripExactlyAndPersist)
{
    // All 256 byte values, beginning with zero, so storage that stopped at a zero or converted
    // characters would be noticed.
    std::string every;
    for (int b = 0; b < 256; ++b)
        every.push_back(static_cast<char>(b));
    const std::string cp850Name = "Vorlage\x84\x94\x81"; // umlauts in code page 850

    HINI h = Open();
    ASSERT_TRUE(PrfWriteProfileString(h, "Settings", "SystemPath", "D:\\BBS\\"));
    ASSERT_TRUE(Put(h, "Bytes", "every", every));
    ASSERT_TRUE(Put(h, "Bytes", "zeros", std::string(24, '\0')));
    ASSERT_TRUE(Put(h, "Bytes", "empty", ""));
    ASSERT_TRUE(PrfWriteProfileString(h, cp850Name.c_str(), cp850Name.c_str(), "\x8e"));
    ASSERT_TRUE(PrfCloseProfile(h));

    // Read through a fresh handle after the first was closed, so the values must have come from
    // the file.
    h = Open();
    // The seven characters of the path plus the zero that the string write stores with them make 8
    // bytes.
    EXPECT_EQ(Value(h, "Settings", "SystemPath"), std::string("D:\\BBS\\\0", 8)); // zero stored
    EXPECT_EQ(Value(h, "Bytes", "every"), every);
    EXPECT_EQ(Value(h, "Bytes", "zeros"), std::string(24, '\0'));
    EXPECT_EQ(Value(h, "Bytes", "empty"), "");
    EXPECT_EQ(Value(h, cp850Name.c_str(), cp850Name.c_str()), std::string("\x8e\0", 2));

    // A value written as data reads as text up to its first zero.
    char buf[300];
    // The first byte of this value is zero, so as text it is empty. The result 1 counts the
    // terminator, and the default is not used because the key exists.
    EXPECT_EQ(PrfQueryProfileString(h, "Bytes", "every", "dflt", buf, sizeof buf), 1u);
    EXPECT_STREQ(buf, "");
    PrfCloseProfile(h);
}

TEST_F(PrfTest, NamesAreCaseSensitiveBytes)
{
    HINI h = Open();
    ASSERT_TRUE(PrfWriteProfileString(h, "Settings", "Key", "1"));
    ASSERT_TRUE(PrfWriteProfileString(h, "settings", "Key", "2"));
    ASSERT_TRUE(PrfWriteProfileString(h, "Settings", "KEY", "3"));
    char buf[8];
    // The last three rows must miss and give the default "-". Both "settings" and "KEY" exist, but
    // not together, and the trailing blank in "Settings " is part of the name.
    struct { PCSZ app, key, want; } cases[] = {
        {"Settings", "Key", "1"}, {"settings", "Key", "2"}, {"Settings", "KEY", "3"},
        {"SETTINGS", "Key", "-"}, {"settings", "KEY", "-"}, {"Settings ", "Key", "-"},
    };
    for (const auto &c : cases) {
        PrfQueryProfileString(h, c.app, c.key, "-", buf, sizeof buf);
        EXPECT_STREQ(buf, c.want) << c.app << "/" << c.key;
    }
    PrfCloseProfile(h);
}

TEST_F(PrfTest, StringQueryTruncatesAndFallsBackToTheDefault)
{
    HINI h = Open();
    ASSERT_TRUE(PrfWriteProfileString(h, "A", "k", "abcdef"));
    ASSERT_TRUE(PrfWriteProfileString(h, "A", "empty", ""));
    // rc counts the terminating zero: "abcdef" gives 7, and a buffer of 4 holds "abc" and the
    // zero. The buffer size therefore limits the return value as well as the text.
    struct Case {
        PCSZ key, dflt;
        ULONG cb;
        ULONG rc;
        const char *text;
    } cases[] = {
        {"k", nullptr, 10, 7, "abcdef"},
        {"k", nullptr, 7, 7, "abcdef"},    // exactly fits
        {"k", nullptr, 4, 4, "abc"},       // truncated, still terminated
        {"k", nullptr, 1, 1, ""},
        {"empty", "dflt", 10, 1, ""},      // present and empty is not absent
        {"none", "dflt", 10, 5, "dflt"},
        {"none", "default", 4, 4, "def"},  // the default is truncated the same way
        {"none", nullptr, 10, 0, ""},      // no default: 0 and an empty text
    };
    for (const auto &c : cases) {
        char buf[16];
        // Filled with X so that the byte just behind the allowed size shows any overrun. The
        // largest cb is 10, well inside the 16 bytes.
        std::memset(buf, 'X', sizeof buf);
        EXPECT_EQ(PrfQueryProfileString(h, "A", c.key, c.dflt, buf, c.cb), c.rc) << c.key << " " << c.cb;
        EXPECT_STREQ(buf, c.text) << c.key << " " << c.cb;
        EXPECT_EQ(buf[c.cb], 'X') << "wrote past the buffer";
    }
    // With size 0 there is no room even for the terminator, so nothing is written and the result
    // is 0.
    char one = 'X';
    EXPECT_EQ(PrfQueryProfileString(h, "A", "k", "d", &one, 0), 0u);
    EXPECT_EQ(one, 'X');
    PrfCloseProfile(h);
}

TEST_F(PrfTest, DataQueryOfASmallBufferCopiesWhatFitsAndFails)
{
    HINI h = Open();
    ASSERT_TRUE(Put(h, "A", "rec", std::string("\x01\x02\x03\x04\x05\x06", 6)));
    char buf[8] = {};
    // cb goes in as the buffer's size and comes back as the number of bytes copied. Here 4 of the
    // 6 bytes arrive and the call still answers FALSE, so a caller must not take FALSE to mean
    // that the buffer is untouched.
    ULONG cb = 4;
    EXPECT_FALSE(PrfQueryProfileData(h, "A", "rec", buf, &cb));
    EXPECT_EQ(cb, 4u);
    EXPECT_EQ(std::string(buf, 4), "\x01\x02\x03\x04");
    EXPECT_EQ(buf[4], 0);

    cb = 6;
    EXPECT_TRUE(PrfQueryProfileData(h, "A", "rec", buf, &cb));
    EXPECT_EQ(cb, 6u);

    // An absent key also answers FALSE, but with cb set to 0; that tells it apart from the cut-off
    // value above.
    cb = sizeof buf;
    EXPECT_FALSE(PrfQueryProfileData(h, "A", "none", buf, &cb));
    EXPECT_EQ(cb, 0u);
    ULONG size = 99;
    EXPECT_FALSE(PrfQueryProfileSize(h, "A", "none", &size));
    EXPECT_TRUE(PrfQueryProfileSize(h, "A", "rec", &size));
    EXPECT_EQ(size, 6u);
    PrfCloseProfile(h);
}

TEST_F(PrfTest, ListsOfApplicationsAndKeys)
{
    HINI h = Open();
    char buf[128];
    ULONG cb = sizeof buf;
    EXPECT_FALSE(PrfQueryProfileData(h, nullptr, nullptr, buf, &cb)) << "an empty profile lists nothing";

    // Written out of order to show that lists come back sorted by bytes. "000000f" goes last,
    // since its seventh character is f where the other two have 0.
    for (PCSZ key : {"000000f", "0000000a", "00000001"})
        ASSERT_TRUE(PrfWriteProfileString(h, "00010003", key, "x"));
    ASSERT_TRUE(PrfWriteProfileString(h, "WindowPosition", "1", "x"));

    cb = sizeof buf;
    ASSERT_TRUE(PrfQueryProfileData(h, nullptr, nullptr, buf, &cb));
    EXPECT_EQ(SplitList(buf, cb), (std::vector<std::string>{"00010003", "WindowPosition"}));
    // Each name counts with its zero, 8 + 1 and 14 + 1, and one more zero ends the list: 25 bytes.
    EXPECT_EQ(cb, 9u + 15u + 1u);
    ULONG size = 0;
    ASSERT_TRUE(PrfQueryProfileSize(h, nullptr, nullptr, &size));
    EXPECT_EQ(size, cb);

    cb = sizeof buf;
    ASSERT_TRUE(PrfQueryProfileData(h, "00010003", nullptr, buf, &cb));
    EXPECT_EQ(SplitList(buf, cb), (std::vector<std::string>{"00000001", "0000000a", "000000f"}));
    // Two keys of eight characters and one of seven, each with its zero, and the end zero: 27
    // bytes, so the list finishes with two zeros in a row.
    EXPECT_EQ(cb, 9u + 9u + 8u + 1u);
    EXPECT_EQ(buf[cb - 1], 0);
    EXPECT_EQ(buf[cb - 2], 0);

    // The same list through the string query, with the extra zero counted.
    std::memset(buf, 'X', sizeof buf);
    EXPECT_EQ(PrfQueryProfileString(h, "00010003", nullptr, nullptr, buf, sizeof buf), 27u);
    EXPECT_EQ(SplitList(buf, 27).size(), 3u);

    cb = sizeof buf;
    EXPECT_FALSE(PrfQueryProfileData(h, "NoSuchApp", nullptr, buf, &cb));
    // The string query falls back to the default for a missing application too: "d" and its zero
    // make 2. The data query has no default and fails.
    EXPECT_EQ(PrfQueryProfileString(h, "NoSuchApp", nullptr, "d", buf, sizeof buf), 2u);
    PrfCloseProfile(h);
}

TEST_F(PrfTest, AListThatDoesNotFitHoldsOnlyWholeNames)
{
    // Nine 8-digit keys need 82 bytes; an 80-byte buffer gets the first eight.
    HINI h = Open();
    for (int i = 1; i <= 9; ++i) {
        char key[9];
        std::snprintf(key, sizeof key, "%08x", i);
        ASSERT_TRUE(PrfWriteProfileString(h, "00010003", key, "8.Helv"));
    }
    for (ULONG limit : {80u, 77u, 10u, 9u, 1u}) {
        char buf[80];
        std::memset(buf, 'X', sizeof buf);
        ULONG cb = limit;
        // Unlike a single value in a small buffer, a shortened list still answers TRUE; only cb
        // shows how much was delivered.
        ASSERT_TRUE(PrfQueryProfileData(h, "00010003", nullptr, buf, &cb)) << limit;
        // One byte is kept for the end zero and each name takes nine. For 80 that is 79 / 9 = 8
        // names and cb = 73, and 77 gives the same. 10 holds one name exactly, while 9 and 1 hold
        // none and get only the end zero.
        const size_t whole = limit >= 10 ? (limit - 1) / 9 : 0;
        EXPECT_EQ(cb, whole * 9 + 1) << limit;
        std::vector<std::string> names = SplitList(buf, cb);
        ASSERT_EQ(names.size(), whole) << limit;
        for (size_t i = 0; i < whole; ++i) {
            char key[9];
            std::snprintf(key, sizeof key, "%08x", static_cast<unsigned>(i + 1));
            EXPECT_EQ(names[i], key);
        }
        EXPECT_EQ(buf[cb - 1], 0);
    }
    // With no room for the end zero there is no valid list to return, not even an empty one, so
    // the call fails.
    ULONG cb = 0;
    EXPECT_FALSE(PrfQueryProfileData(h, "00010003", nullptr, nullptr, &cb));
    PrfCloseProfile(h);
}

TEST_F(PrfTest, DeletingKeysAndApplications)
{
    HINI h = Open();
    for (PCSZ key : {"New", "Reply", "Quote"})
        ASSERT_TRUE(PrfWriteProfileString(h, "Templates", key, "text"));
    ASSERT_TRUE(PrfWriteProfileString(h, "Settings", "SystemPath", "\\Tavra\\"));

    ASSERT_TRUE(PrfWriteProfileString(h, "Templates", "Reply", nullptr));
    // The null data pointer alone means deletion; the length of 5 beside it is ignored.
    ASSERT_TRUE(PrfWriteProfileData(h, "Templates", "Quote", nullptr, 5));
    EXPECT_EQ(Value(h, "Templates", "Reply"), "<absent>");
    EXPECT_EQ(Value(h, "Templates", "Quote"), "<absent>");
    EXPECT_EQ(Value(h, "Templates", nullptr), std::string("New\0\0", 5));

    // The last key gone, the application is gone too.
    ASSERT_TRUE(PrfWriteProfileString(h, "Templates", "New", nullptr));
    EXPECT_EQ(Value(h, nullptr, nullptr), std::string("Settings\0\0", 10));

    ASSERT_TRUE(PrfWriteProfileString(h, "Templates", "New", "again"));
    // A null key deletes the application with all its keys.
    ASSERT_TRUE(PrfWriteProfileData(h, "Templates", nullptr, nullptr, 0));
    EXPECT_EQ(Value(h, "Templates", nullptr), "<absent>");

    // Deleting what is not there succeeds and changes nothing.
    EXPECT_TRUE(PrfWriteProfileString(h, "NoSuchApp", nullptr, nullptr));
    EXPECT_TRUE(PrfWriteProfileString(h, "Settings", "NoSuchKey", nullptr));
    PrfCloseProfile(h);

    // Opened again to show that the deletions reached the file and did not just change what the
    // first handle remembers.
    h = Open();
    EXPECT_EQ(Value(h, nullptr, nullptr), std::string("Settings\0\0", 10));
    EXPECT_EQ(Value(h, "Settings", "SystemPath"), std::string("\\Tavra\\\0", 8));
    PrfCloseProfile(h);
}

TEST_F(PrfTest, BadHandlesAndArgumentsAnswerFalse)
{
    HINI h = Open();
    ASSERT_TRUE(PrfWriteProfileString(h, "A", "k", "v"));
    // Opened on the same file as h. Closing it must leave h usable, as the last check of this test
    // confirms.
    HINI closed = Open();
    ASSERT_TRUE(PrfCloseProfile(closed));

    char buf[16] = "unchanged";
    ULONG cb = sizeof buf;
    // A handle that was valid once, the null handle, an invented number and one with all bits set
    // must be refused alike.
    for (HINI bad : {closed, NULLHANDLE, HINI(12345), HINI(~0ull)}) {
        EXPECT_FALSE(PrfCloseProfile(bad));
        EXPECT_FALSE(PrfWriteProfileString(bad, "A", "k", "v"));
        EXPECT_FALSE(PrfWriteProfileData(bad, "A", "k", buf, 1));
        // Set again in each round, because the queries write to cb.
        cb = sizeof buf;
        EXPECT_FALSE(PrfQueryProfileData(bad, "A", "k", buf, &cb));
        EXPECT_FALSE(PrfQueryProfileSize(bad, "A", "k", &cb));
        EXPECT_EQ(PrfQueryProfileString(bad, "A", "k", nullptr, buf, sizeof buf), 0u);
    }
    // Names the lists could not represent are refused.
    EXPECT_FALSE(PrfWriteProfileString(h, nullptr, "k", "v"));
    EXPECT_FALSE(PrfWriteProfileString(h, "", "k", "v"));
    EXPECT_FALSE(PrfWriteProfileString(h, "A", "", "v"));
    EXPECT_FALSE(PrfQueryProfileData(h, "A", "k", buf, nullptr));
    EXPECT_FALSE(PrfQueryProfileSize(h, "A", "k", nullptr));
    // A null buffer with a non-zero size is refused before any byte is copied.
    cb = 4;
    EXPECT_FALSE(PrfQueryProfileData(h, "A", "k", nullptr, &cb));
    // After all the refused calls the stored value is still the original one.
    EXPECT_EQ(Value(h, "A", "k"), std::string("v\0", 2));
    PrfCloseProfile(h);
}

TEST_F(PrfTest, OpenResolvesBareNamesInTheConfigurationDirectory)
{
    HINI h = Open("TVREDSYS.INI");
    ASSERT_TRUE(PrfWriteProfileString(h, "Settings", "SystemPath", "x"));
    PrfCloseProfile(h);
    struct stat st;
    EXPECT_EQ(stat(Path("TVREDSYS.INI").c_str(), &st), 0);
    // Only the owner may read or write a new profile.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A name with a directory part is used where it points.
    const std::string other = testkit::TempDir("prf-other");
    const std::string path = other + "/Elsewhere.ini";
    h = Open(path.c_str());
    ASSERT_TRUE(PrfWriteProfileString(h, "A", "k", "v"));
    PrfCloseProfile(h);
    EXPECT_EQ(stat(path.c_str(), &st), 0);

    // Neither a missing name nor one that stands for a directory opens, and a missing directory is
    // not created on the way.
    for (PCSZ bad : {static_cast<PCSZ>(nullptr), "", ".", "..", "/nonexistent-dir/X.INI", config_.c_str()})
        EXPECT_EQ(PrfOpenProfile(NULLHANDLE, bad), NULLHANDLE) << (bad ? bad : "null");
    testkit::RemoveTree(other);
}

TEST_F(PrfTest, DamagedProfileIsKeptAsideAndReadAsEmpty)
{
    HINI h = Open();
    ASSERT_TRUE(PrfWriteProfileString(h, "Settings", "SystemPath", "D:\\BBS\\"));
    ASSERT_TRUE(PrfWriteProfileString(h, "Templates", "New", "Hello"));
    PrfCloseProfile(h);
    const std::string good = ReadFile(Path());
    // The cases below change bytes at fixed offsets and cut the file at 24, so it has to be longer
    // than that for them to hit what they name.
    ASSERT_GT(good.size(), 40u);

    // Works on a copy of good and turns over a single bit, so the chosen byte is sure to change
    // while the length stays the same.
    auto flip = [&](size_t at) {
        std::string s = good;
        s[at] ^= 0x20;
        return s;
    };
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"bad magic", flip(0)},
        {"unknown version", flip(8)},
        {"wrong body length", flip(16)},
        {"bad checksum", flip(20)},
        {"changed value byte", flip(good.size() - 3)},
        {"truncated", good.substr(0, good.size() - 1)},
        {"header only", good.substr(0, 24)},
        {"trailing bytes", good + "x"},
        {"a text file", "[Settings]\nSystemPath=D:\\BBS\\\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the copies of the previous case, so that exactly one can be expected after this
        // one.
        for (const std::string &n : DirEntries(config_))
            if (n.find(".corrupt-") != std::string::npos)
                unlink((config_ + "/" + n).c_str());
        WriteFile(Path(), c.bytes);

        h = Open();
        // The damaged file reads as a profile with no applications, even where only one byte of it
        // was changed; nothing is salvaged from the rest.
        EXPECT_EQ(Value(h, nullptr, nullptr), "<absent>");
        std::vector<std::string> aside;
        for (const std::string &n : DirEntries(config_))
            if (n.rfind("TEST.INI.corrupt-", 0) == 0)
                aside.push_back(n);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(ReadFile(config_ + "/" + aside[0]), c.bytes) << "kept as it was";

        // The profile is usable again and the damaged copy is not overwritten.
        ASSERT_TRUE(PrfWriteProfileString(h, "Settings", "SystemPath", "new"));
        PrfCloseProfile(h);
        EXPECT_EQ(ReadFile(config_ + "/" + aside[0]), c.bytes);
    }

    // Damage twice within a second keeps both copies.
    WriteFile(Path(), "garbage 1");
    h = Open();
    PrfCloseProfile(h);
    WriteFile(Path(), "garbage 2");
    h = Open();
    PrfCloseProfile(h);
    size_t kept = 0;
    for (const std::string &n : DirEntries(config_))
        kept += n.find(".corrupt-") != std::string::npos;
    // The copy from the last case above is still there, so together with the two garbage files at
    // least three must be found. Had the second taken the first one's name, there would be only
    // two.
    EXPECT_GE(kept, 3u);
}

TEST_F(PrfTest, FailedWriteLeavesTheOldProfile)
{
    HINI h = Open();
    ASSERT_TRUE(PrfWriteProfileString(h, "Settings", "SystemPath", "old"));
    const std::string before = ReadFile(Path());

    // One fault for each step of the replacement: making the temporary file, writing it, syncing
    // it and renaming it over the old one.
    for (pm::ProfileFault fault : {pm::ProfileFault::CreateTemp, pm::ProfileFault::Write,
                                   pm::ProfileFault::Sync, pm::ProfileFault::Rename}) {
        SCOPED_TRACE(static_cast<int>(fault));
        pm::SetProfileFault(fault);
        // The fault stays set until it is cleared, so both the change and the deletion run into
        // it.
        EXPECT_FALSE(PrfWriteProfileString(h, "Settings", "SystemPath", "new"));
        EXPECT_FALSE(PrfWriteProfileString(h, "Settings", nullptr, nullptr));
        pm::SetProfileFault(pm::ProfileFault::None);

        EXPECT_EQ(ReadFile(Path()), before);
        // The open handle must give the old value as well. A refused change that lived on in
        // memory would be seen here, and could be saved by the next successful write.
        EXPECT_EQ(Value(h, "Settings", "SystemPath"), std::string("old\0", 4));
        for (const std::string &n : DirEntries(config_))
            EXPECT_EQ(n.find(".tmp"), std::string::npos) << "temporary file left: " << n;
    }
    ASSERT_TRUE(PrfWriteProfileString(h, "Settings", "SystemPath", "new"));
    PrfCloseProfile(h);
    h = Open();
    EXPECT_EQ(Value(h, "Settings", "SystemPath"), std::string("new\0", 4));
    PrfCloseProfile(h);
}

TEST_F(PrfTest, WriteOnAFullDiskLeavesTheOldProfile)
{
    HINI h = Open();
    ASSERT_TRUE(PrfWriteProfileString(h, "Settings", "SystemPath", "old"));
    PrfCloseProfile(h);
    const std::string before = ReadFile(Path());

    // A file size limit in a child stands in for the full disk; the write must fail
    // part-way through the temporary copy.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Going over the limit raises SIGXFSZ, which would end the child by default. Ignored, it
        // makes the write itself fail, as a full disk does. The limit of 4096 bytes is far below
        // the 100000 of the value.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        HINI mine = PrfOpenProfile(NULLHANDLE, "TEST.INI");
        const std::string big(100000, 'x');
        // A handle that did not open must not pass as a refused write, so both are required.
        const bool refused = mine != NULLHANDLE && !Put(mine, "Settings", "Big", big);
        char buf[8];
        PrfQueryProfileString(mine, "Settings", "SystemPath", nullptr, buf, sizeof buf);
        // _exit leaves without running the parent's test clean-up in the child. The exit status is
        // the only thing the child reports.
        _exit(refused && std::strcmp(buf, "old") == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFile(Path()), before);
    for (const std::string &n : DirEntries(config_))
        EXPECT_EQ(n.find(".tmp"), std::string::npos) << "temporary file left: " << n;
}

TEST_F(PrfTest, ReadersNeverSeeAHalfWrittenProfile)
{
    // Two values of different sizes in turn: a reader that caught a partial file would
    // see neither, or would find the file damaged and set it aside.
    const std::string a(20000, 'a'), b(3000, 'b');
    HINI writer = Open();
    HINI reader = Open();
    // Written before the reader starts, so that an absent value counts as an error from its first
    // query on.
    ASSERT_TRUE(Put(writer, "Big", "v", a));
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread t([&] {
        // One query each time: a size query followed by a read could straddle a write.
        std::string v(a.size() + 1, '\0');
        while (!done) {
            ULONG cb = static_cast<ULONG>(v.size());
            if (!PrfQueryProfileData(reader, "Big", "v", v.data(), &cb) ||
                (v.compare(0, cb, a) != 0 && v.compare(0, cb, b) != 0))
                ++bad;
        }
    });
    // Starts with b, because a is already stored; every write thus changes the size of the value.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(Put(writer, "Big", "v", i % 2 ? a : b));
    done = true;
    t.join();
    EXPECT_EQ(bad.load(), 0);
    // A reader that had taken a partial file for a damaged one would have left a copy here.
    for (const std::string &n : DirEntries(config_))
        EXPECT_EQ(n.find(".corrupt-"), std::string::npos) << n;
    PrfCloseProfile(writer);
    PrfCloseProfile(reader);
}

TEST_F(PrfTest, ThreadsAndHandlesWritingAtOnceLoseNothing)
{
    constexpr int kThreads = 8, kKeys = 40;
    HINI shared = Open();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Half the threads share one handle, the others have one each.
            HINI h = t % 2 ? shared : PrfOpenProfile(NULLHANDLE, "TEST.INI");
            for (int k = 0; k < kKeys; ++k) {
                // Thread and key number together make the name unique, so no thread overwrites
                // another's key and every write must still be there at the end.
                const std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
                EXPECT_TRUE(PrfWriteProfileString(h, "Threads", key.c_str(), key.c_str()));
                char buf[32];
                // Read back at once through the same handle, while the other threads go on
                // writing.
                PrfQueryProfileString(h, "Threads", key.c_str(), nullptr, buf, sizeof buf);
                EXPECT_EQ(key, buf);
            }
            if (h != shared)
                PrfCloseProfile(h);
        });
    }
    for (auto &t : threads)
        t.join();
    PrfCloseProfile(shared);

    HINI h = Open();
    ULONG size = 0;
    ASSERT_TRUE(PrfQueryProfileSize(h, "Threads", nullptr, &size));
    std::vector<char> list(size);
    ASSERT_TRUE(PrfQueryProfileData(h, "Threads", nullptr, list.data(), &size));
    // 8 x 40 = 320 names. If two writers had started from the same old state, the later one would
    // have dropped the other's key and the count would be lower.
    EXPECT_EQ(SplitList(list.data(), size).size(), size_t(kThreads * kKeys));
    PrfCloseProfile(h);
}

TEST_F(PrfTest, ProcessesWritingDifferentKeysLoseNothing)
{
    constexpr int kProcs = 3, kKeys = 60;
    HINI h = Open();
    // Written before the fork, so the children start with a copy of a process that already has the
    // profile open and in use.
    ASSERT_TRUE(PrfWriteProfileString(h, "Parent", "before", "1"));
    std::vector<pid_t> children;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            HINI mine = PrfOpenProfile(NULLHANDLE, "TEST.INI");
            bool ok = mine != NULLHANDLE;
            for (int k = 0; ok && k < kKeys; ++k) {
                const std::string key = "p" + std::to_string(p) + "k" + std::to_string(k);
                ok = PrfWriteProfileString(mine, "Procs", key.c_str(), "v");
            }
            // As in the full disk test, the child ends without the parent's clean-up, which would
            // remove the directories still in use.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    // The parent's open handle writes meanwhile, and must notice the others' writes.
    for (int k = 0; k < kKeys; ++k)
        ASSERT_TRUE(PrfWriteProfileString(h, "Parent", ("k" + std::to_string(k)).c_str(), "v"));
    // All children must have ended before the keys are counted, or the count could come too early.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ULONG size = 0;
    ASSERT_TRUE(PrfQueryProfileSize(h, "Procs", nullptr, &size));
    std::vector<char> list(size);
    ASSERT_TRUE(PrfQueryProfileData(h, "Procs", nullptr, list.data(), &size));
    EXPECT_EQ(SplitList(list.data(), size).size(), size_t(kProcs * kKeys));
    ASSERT_TRUE(PrfQueryProfileSize(h, "Parent", nullptr, &size));
    list.resize(size);
    ASSERT_TRUE(PrfQueryProfileData(h, "Parent", nullptr, list.data(), &size));
    // The parent's 60 keys and the one named "before" make 61. A handle that saved an outdated
    // copy would have lost keys of the children above, or its own here.
    EXPECT_EQ(SplitList(list.data(), size).size(), size_t(kKeys + 1));
    PrfCloseProfile(h);
}

// ---- tvprf ----------------------------------------------------------------------------

struct ToolResult {
    // The tool's exit status, or -1 if no pipe could be made or the tool did not exit normally.
    // 127 means that it could not be started.
    int rc;
    std::string out;
};

// Runs the tool from TVREDIT_TOOLS_DIR, or from the current directory if that is not set, and
// collects its standard output. Error output is not captured.
ToolResult Tvprf(const std::vector<std::string> &args)
{
    const char *dir = std::getenv("TVREDIT_TOOLS_DIR");
    const std::string tool = std::string(dir ? dir : ".") + "/tvprf";
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return {-1, {}};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        close(pipefd[1]);
        // execv wants a null-terminated array of non-const pointers but does not change the
        // strings. They belong to tool and args, which live until the call.
        std::vector<char *> argv{const_cast<char *>(tool.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    // The parent must close its writing end, because the loop below sees the end of the output
    // only when no writer is left.
    close(pipefd[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    // Reads everything before waiting. A tool blocked on a full pipe would not exit, and the wait
    // for it would not return.
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(PrfTest, TvprfReadsAndChangesProfiles)
{
    // The steps run in order on one profile, each building on the ones before. Exit codes are 0
    // for done, 1 for something not found, 2 for wrong arguments and 3 for a profile that does not
    // open. "abc" fails for its odd number of digits, "zz" because it is not hexadecimal. get
    // prints a stored text as text and the ten data bytes as hex digits.
    struct Step {
        std::vector<std::string> args;
        int rc;
        std::string out;
    } steps[] = {
        {{"TVREDSYS.INI", "list"}, 0, ""},
        {{"TVREDSYS.INI", "set", "Settings", "SystemPath", "D:\\BBS\\"}, 0, ""},
        {{"TVREDSYS.INI", "setdata", "Settings", "Settings", "010000000200000000ff"}, 0, ""},
        {{"TVREDSYS.INI", "get", "Settings", "SystemPath"}, 0, "D:\\BBS\\\n"},
        {{"TVREDSYS.INI", "get", "Settings", "Settings"}, 0, "010000000200000000ff\n"},
        {{"TVREDSYS.INI", "list"}, 0, "Settings\n"},
        {{"TVREDSYS.INI", "list", "Settings"}, 0, "Settings\nSystemPath\n"},
        {{"TVREDSYS.INI", "get", "Settings", "systempath"}, 1, ""},
        {{"TVREDSYS.INI", "list", "Nothing"}, 1, ""},
        {{"TVREDSYS.INI", "setdata", "A", "k", "abc"}, 2, ""},
        {{"TVREDSYS.INI", "setdata", "A", "k", "zz"}, 2, ""},
        {{"TVREDSYS.INI", "set", "", "k", "v"}, 2, ""},
        {{"TVREDSYS.INI", "frobnicate"}, 2, ""},
        {{"TVREDSYS.INI"}, 2, ""},
        {{"TVREDSYS.INI", "delete", "Settings", "Nothing"}, 1, ""},
        {{"TVREDSYS.INI", "delete", "Settings", "Settings"}, 0, ""},
        {{"TVREDSYS.INI", "list", "Settings"}, 0, "SystemPath\n"},
        {{"/nonexistent-dir/X.INI", "list"}, 3, ""},
    };
    for (const auto &s : steps) {
        std::string line;
        for (const auto &a : s.args)
            line += a + " ";
        ToolResult r = Tvprf(s.args);
        EXPECT_EQ(r.rc, s.rc) << line;
        EXPECT_EQ(r.out, s.out) << line;
    }

    // What the tool wrote, the program reads, also through a handle opened before.
    HINI h = Open("TVREDSYS.INI");
    char buf[260];
    // The seven characters of the path and the zero make 8, so the tool stores a text just as
    // PrfWriteProfileString does.
    EXPECT_EQ(PrfQueryProfileString(h, "Settings", "SystemPath", nullptr, buf, sizeof buf), 8u);
    EXPECT_STREQ(buf, "D:\\BBS\\");
    // h stays open while another process changes the file; the next query must notice that and not
    // answer from what it read before.
    ASSERT_EQ(Tvprf({"TVREDSYS.INI", "set", "Settings", "SystemPath", "E:\\Demo\\"}).rc, 0);
    PrfQueryProfileString(h, "Settings", "SystemPath", nullptr, buf, sizeof buf);
    EXPECT_STREQ(buf, "E:\\Demo\\");
    ASSERT_EQ(Tvprf({"TVREDSYS.INI", "delete", "Settings"}).rc, 0);
    // The application is gone, so the default answers: "gone" and its zero make 5.
    EXPECT_EQ(PrfQueryProfileString(h, "Settings", "SystemPath", "gone", buf, sizeof buf), 5u);
    PrfCloseProfile(h);
}

} // namespace
