/* Locating and loading the resource library. */
#include "pm/dos/dosmod.h"
#include "pm/dos/module_internal.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

/* Sets or removes environment variables for one test and puts them back afterwards. */
class EnvGuard {
public:
    // Passing null as value removes the variable. Only the first Set for a name saves the old
    // value, so a test may set the same variable again in a loop and the destructor still restores
    // what was there before the test.
    void Set(const char *name, const char *value)
    {
        if (!saved_.count(name)) {
            const char *old = std::getenv(name);
            // The value is copied, since the pointer from getenv may not survive a later setenv.
            // An empty optional means the variable was not set, which differs from a variable set
            // to an empty text.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard()
    {
        for (auto &[name, value] : saved_)
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Gives each test two empty directories on the resource path and a neutral locale. The variables
// come back when env_ is destroyed, after TearDown has removed the directories.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = testkit::TempDir("module");
        a_ = root_ + "/a";
        b_ = root_ + "/b";
        fs::create_directories(a_);
        fs::create_directories(b_);
        // The path reads "a::b": the empty entry in the middle must not keep the search from
        // reaching b.
        env_.Set("TVREDIT_RESOURCE_PATH", (a_ + "::" + b_).c_str());
        // The locale of whoever runs the tests must not choose the language. With all three
        // removed, a test can steer it through LANG alone.
        for (const char *v : {"LC_ALL", "LC_MESSAGES", "LANG"})
            env_.Set(v, nullptr);
    }
    void TearDown() override { testkit::RemoveTree(root_); }

    // The file's content is its own path, so the loaded bytes tell which candidate was chosen.
    void Put(const std::string &dir, const std::string &file)
    {
        std::ofstream(dir + "/" + file) << "// " << dir << "/" << file << "\n";
    }

    std::string root_, a_, b_;
    EnvGuard env_;
};

/* Module names no installed library has, so that only the test's directories can answer. */
constexpr const char kName[] = "TVTESTLIB";

// LC_ALL goes before LC_MESSAGES, and that before LANG. An empty value counts as unset, but "C"
// decides: LC_ALL "C" gives "en" although the other two say German. The language is the part
// before the territory, encoding or modifier, and a value shaped like a path falls back to "en".
TEST_F(ModuleTest, LanguageFromLocale)
{
    struct Case {
        const char *lcAll, *lcMessages, *lang, *expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, "en"},
        {nullptr, nullptr, "de_DE.UTF-8", "de"},
        {nullptr, nullptr, "C", "en"},
        {nullptr, nullptr, "POSIX", "en"},
        {nullptr, nullptr, "C.UTF-8", "en"},
        {nullptr, nullptr, "fr", "fr"},
        {nullptr, "de_AT", "fr_FR", "de"},
        {"C", "de_DE", "de_DE", "en"},
        {"", "de_CH.UTF-8", nullptr, "de"},
        {nullptr, nullptr, "sr_RS@latin", "sr"},
        {nullptr, nullptr, "../../etc/x", "en"},
    };
    for (const Case &c : cases) {
        env_.Set("LC_ALL", c.lcAll);
        env_.Set("LC_MESSAGES", c.lcMessages);
        env_.Set("LANG", c.lang);
        EXPECT_EQ(pm::ModuleLanguage(), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

// Language goes before directory: with .en.rc in a and .de.rc in b, a German user gets the one
// from b. Directory order only decides between files of the same language.
TEST_F(ModuleTest, SearchOrderAndFallback)
{
    std::string name = kName;
    struct Case {
        const char *what, *lang;
        std::vector<std::pair<int, std::string>> files; /* 0: dir a, 1: dir b */
        int dir;
        const char *file;
    } cases[] = {
        {"first directory wins", "de_DE.UTF-8", {{0, ".de.rc"}, {1, ".de.rc"}}, 0, ".de.rc"},
        {"user's language anywhere before English", "de_DE", {{0, ".en.rc"}, {1, ".de.rc"}}, 1, ".de.rc"},
        {"English when the language is missing", "fr_FR", {{1, ".en.rc"}, {0, ".de.rc"}}, 1, ".en.rc"},
        {"English locale", "C", {{0, ".de.rc"}, {1, ".en.rc"}}, 1, ".en.rc"},
    };
    for (const Case &c : cases) {
        // Files left from the case before would otherwise answer in this one.
        for (const std::string &d : {a_, b_})
            for (auto &e : fs::directory_iterator(d))
                fs::remove(e.path());
        for (auto &[dir, suffix] : c.files)
            Put(dir ? b_ : a_, name + suffix);
        env_.Set("LANG", c.lang);

        HMODULE h = NULLHANDLE;
        ASSERT_EQ(DosLoadModule(nullptr, 0, kName, &h), NO_ERROR) << c.what;
        std::string expected = (c.dir ? b_ : a_) + "/" + name + c.file;
        EXPECT_EQ(pm::ModulePath(h), expected) << c.what;
        auto bytes = pm::ModuleBytes(h);
        EXPECT_EQ(std::string(bytes.data(), bytes.size()), "// " + expected + "\n") << c.what;
        char buf[512];
        ASSERT_EQ(DosQueryModuleName(h, sizeof buf, buf), NO_ERROR);
        EXPECT_EQ(buf, expected);
        // A buffer as long as the name lacks one byte for the terminating zero.
        EXPECT_EQ(DosQueryModuleName(h, static_cast<ULONG>(expected.size()), buf), ERROR_BUFFER_OVERFLOW);
        // Ends the only use, so that the next case searches again. A module still in use would be
        // answered with the handle it already has.
        EXPECT_EQ(DosFreeModule(h), NO_ERROR);
    }
}

TEST_F(ModuleTest, MissingOrUnreadableFailsLikeAMissingModule)
{
    env_.Set("LANG", "de_DE");
    fs::create_directories(a_ + "/" + kName + ".de.rc"); // a directory: not a readable library
    char fail[256];
    HMODULE h = 99;
    // Filled without a zero, so the comparison holds only if the call ends the text itself.
    std::memset(fail, 'x', sizeof fail);
    EXPECT_EQ(DosLoadModule(fail, sizeof fail, kName, &h), ERROR_MOD_NOT_FOUND);
    EXPECT_STREQ(fail, kName);
    std::memset(fail, 'x', sizeof fail);
    // Four bytes hold "TVT" and the zero; the 'x' behind them must stay untouched.
    EXPECT_EQ(DosLoadModule(fail, 4, kName, &h), ERROR_MOD_NOT_FOUND);
    EXPECT_STREQ(fail, "TVT") << "the name is cut to the buffer";
    EXPECT_EQ(fail[4], 'x');

    // The directory posing as the German library is still in a, so the search has to pass over it
    // and go on to the English file in b.
    Put(b_, std::string(kName) + ".en.rc");
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, kName, &h), NO_ERROR) << "the next candidate";
    EXPECT_EQ(pm::ModulePath(h), b_ + "/" + kName + ".en.rc");
    DosFreeModule(h);

    // An empty name or one with a path separator is refused as invalid rather than reported as not
    // found, and could not lead out of the search path.
    for (const char *bad : {"", "../TVREDIT", "SUB/TVREDIT", "A\\B"}) {
        std::memset(fail, 'x', sizeof fail);
        EXPECT_EQ(DosLoadModule(fail, sizeof fail, bad, &h), ERROR_INVALID_NAME) << bad;
        EXPECT_STREQ(fail, bad);
    }
    EXPECT_EQ(DosLoadModule(fail, sizeof fail, kName, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(ModuleTest, LoadCountsUsesAndBogusHandles)
{
    Put(a_, std::string(kName) + ".en.rc");
    HMODULE h1 = NULLHANDLE, h2 = NULLHANDLE;
    ASSERT_EQ(DosLoadModule(nullptr, 0, kName, &h1), NO_ERROR);
    ASSERT_EQ(DosLoadModule(nullptr, 0, "tvtestlib", &h2), NO_ERROR);
    EXPECT_EQ(h1, h2) << "module names ignore case";
    // Two loads need two frees: after this one the bytes must still be there, and the next one
    // makes h1 invalid.
    EXPECT_EQ(DosFreeModule(h1), NO_ERROR);
    EXPECT_FALSE(pm::ModuleBytes(h1).empty()) << "still one use";
    EXPECT_EQ(DosFreeModule(h1), NO_ERROR);

    char buf[64];
    // h1 was a good handle until its last free and is now refused like the made-up ones.
    for (HMODULE bogus : {h1, HMODULE(0), HMODULE(0xdeadbeef)}) {
        EXPECT_EQ(DosFreeModule(bogus), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosQueryModuleName(bogus, sizeof buf, buf), ERROR_INVALID_HANDLE);
        EXPECT_TRUE(pm::ModulePath(bogus).empty());
        EXPECT_TRUE(pm::ModuleBytes(bogus).empty());
    }
}

} // namespace
