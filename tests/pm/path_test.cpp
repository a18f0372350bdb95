/* Translation of BBS-style names into native paths. */
#include "pm/dos/path_internal.h"
#include "pm/dos/dosfile.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Touch(const std::string &p) { std::ofstream(p) << "x"; }

class PathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = testkit::TempDir("path");
        config_ = testkit::TempDir("path-config");
        mkdir((root_ + "/Bbs").c_str(), 0755);
        mkdir((root_ + "/Bbs/System").c_str(), 0755);
        mkdir((root_ + "/Bbs/Message_Bases").c_str(), 0755);
        Touch(root_ + "/Bbs/System/Addresses");
        Touch(root_ + "/Bbs/Message_Bases/Area.TXT");
        Touch(root_ + "/Bbs/Message_Bases/AREA.txt");
        // A file named like a directory on the way must not be taken for one.
        Touch(root_ + "/Bbs/MESSAGE_BASES");
        setenv("TVREDIT_CONFIG_DIR", config_.c_str(), 1);
        setenv("TVREDIT_DRIVES", ("C=" + root_ + "; d:=" + root_ + "/Bbs/").c_str(), 1);
        std::ofstream(config_ + "/drives") << "# drives of the test BBS\n"
                                           << "E=" << root_ << "/Bbs/System\n"
                                           << "C=/nonexistent\n";
    }
    void TearDown() override
    {
        unsetenv("TVREDIT_DRIVES");
        unsetenv("TVREDIT_CONFIG_DIR");
        testkit::RemoveTree(root_);
        testkit::RemoveTree(config_);
    }

    std::string root_, config_;
};

TEST_F(PathTest, TranslatesNamesAsTheBbsWritesThem)
{
    struct Case {
        std::string name;
        APIRET rc;
        std::string native; // relative to root_
    };
    const std::string longComponent(300, 'a');
    const Case cases[] = {
        {"C:\\Bbs\\System\\Addresses", NO_ERROR, "/Bbs/System/Addresses"},
        {"C:\\BBS\\SYSTEM\\ADDRESSES", NO_ERROR, "/Bbs/System/Addresses"},
        {"c:/bbs/system/addresses", NO_ERROR, "/Bbs/System/Addresses"},
        {"D:\\system\\Addresses", NO_ERROR, "/Bbs/System/Addresses"},   // lower-case key, '/'
        {"E:\\ADDRESSES", NO_ERROR, "/Bbs/System/Addresses"},           // from the file
        {"C:\\BBS\\MESSAGE_BASES\\NEW.Data", NO_ERROR, "/Bbs/Message_Bases/NEW.Data"},
        {"C:\\BBS\\Message_Bases\\Area.TXT", NO_ERROR, "/Bbs/Message_Bases/Area.TXT"},
        {"C:\\BBS\\Message_Bases\\area.txt", NO_ERROR, "/Bbs/Message_Bases/AREA.txt"},
        {"C:\\BBS\\System\\..\\SYSTEM\\addresses", NO_ERROR, "/Bbs/System/../System/Addresses"},
        {"C:\\BBS\\SYSTEM\\", NO_ERROR, "/Bbs/System/"},
        {"C:\\BBS\\Missing\\X.DATA", ERROR_PATH_NOT_FOUND, ""},
        {"C:\\BBS\\System\\Addresses\\X", ERROR_PATH_NOT_FOUND, ""},
        {"C:\\" + longComponent, ERROR_FILENAME_EXCED_RANGE, ""},
        {"", ERROR_INVALID_NAME, ""},
    };
    for (const Case &c : cases) {
        std::string native = "unchanged";
        EXPECT_EQ(pm::TranslatePath(c.name, native), c.rc) << c.name;
        if (c.rc == NO_ERROR)
            EXPECT_EQ(native, root_ + c.native) << c.name;
        else
            EXPECT_EQ(native, "unchanged") << c.name;
    }
}

TEST_F(PathTest, NativeUnmappedAndRelativeNames)
{
    std::string native;
    // A native absolute name passes unchanged; so does a missing one (a new file).
    ASSERT_EQ(pm::TranslatePath(root_ + "/Bbs/System/Addresses", native), NO_ERROR);
    EXPECT_EQ(native, root_ + "/Bbs/System/Addresses");
    ASSERT_EQ(pm::TranslatePath(root_ + "/Bbs/New", native), NO_ERROR);
    EXPECT_EQ(native, root_ + "/Bbs/New");

    // An unmapped drive is the root of the file system.
    std::string asDos = "Z:" + root_ + "\\bbs\\SYSTEM\\Addresses";
    ASSERT_EQ(pm::TranslatePath(asDos, native), NO_ERROR);
    EXPECT_EQ(native, root_ + "/Bbs/System/Addresses");

    // Relative names stay relative to the current directory.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(root_.c_str()), 0);
    APIRET rc = pm::TranslatePath("bbs\\system\\ADDRESSES", native);
    std::string relNew;
    APIRET rcNew = pm::TranslatePath("TEST.LMR", relNew);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(rc, NO_ERROR);
    EXPECT_EQ(native, "Bbs/System/Addresses");
    EXPECT_EQ(rcNew, NO_ERROR);
    EXPECT_EQ(relNew, "TEST.LMR");
}

TEST_F(PathTest, DriveMapFollowsItsSettings)
{
    unsetenv("TVREDIT_DRIVES");
    EXPECT_EQ(pm::DriveRoot('e'), root_ + "/Bbs/System");
    EXPECT_EQ(pm::DriveRoot('C'), "/nonexistent");
    EXPECT_EQ(pm::DriveRoot('Q'), "/");

    // An edited file is read again.
    std::ofstream(config_ + "/drives") << "e = " << root_ << "\nnot a drive line\nQQ=/x\n";
    EXPECT_EQ(pm::DriveRoot('E'), root_);
    EXPECT_EQ(pm::DriveRoot('C'), "/");

    // The environment wins over the file, and is read again too.
    setenv("TVREDIT_DRIVES", "E=/srv/bbs", 1);
    EXPECT_EQ(pm::DriveRoot('E'), "/srv/bbs");
    setenv("TVREDIT_DRIVES", "E=/srv/other", 1);
    EXPECT_EQ(pm::DriveRoot('E'), "/srv/other");
}

// The way back, for names the BBS's mailer must find: the drive whose root holds the file
// best, never a drive the map does not name, never a name cut short.
TEST_F(PathTest, NativeNamesBackIntoTheBbsForm)
{
    mkdir((root_ + "/Bbs/Files").c_str(), 0755);
    Touch(root_ + "/Bbs/Files/x.zip");
    Touch(root_ + "/Bbsx");
    const std::string outside = testkit::TempDir("path-outside");
    Touch(outside + "/y.zip");
    symlink(outside.c_str(), (root_ + "/link").c_str());
    // C and D overlap, D is the longer root; F names the same root as D and loses to it;
    // G is a symbolic link to a directory no other drive holds.
    setenv("TVREDIT_DRIVES",
           ("C=" + root_ + ";D=" + root_ + "/Bbs/;F=" + root_ + "/Bbs;G=" + root_ + "/link")
               .c_str(),
           1);
    std::ofstream(config_ + "/drives") << "";

    struct Case {
        std::string native;
        APIRET rc;
        std::string name;
    };
    const Case cases[] = {
        {root_ + "/Bbs/Files/x.zip", NO_ERROR, "D:\\Files\\x.zip"},       // longest root
        {root_ + "//Bbs/./Files//x.zip", NO_ERROR, "D:\\Files\\x.zip"},  // spelled loosely
        {root_ + "/Bbs/Files/../Files/x.zip", NO_ERROR, "D:\\Files\\x.zip"},
        {root_ + "/Bbsx", NO_ERROR, "C:\\Bbsx"},          // whole components, not a prefix
        {root_ + "/Bbs", NO_ERROR, "D:\\"},                // the root itself
        {root_ + "/Bbs/Files/new.zip", NO_ERROR, "D:\\Files\\new.zip"},  // not there yet
        {root_ + "/link/y.zip", NO_ERROR, "G:\\y.zip"},                 // the link as written
        {outside + "/y.zip", NO_ERROR, "G:\\y.zip"},                    // its real path
        {root_ + "/Bbs/Files/a\\b", ERROR_INVALID_NAME, ""},            // reads as two
        {"/elsewhere/x.zip", ERROR_PATH_NOT_FOUND, ""},   // no drive: not the unmapped "/"
        {root_ + "/Bbs/Missing/../x", ERROR_PATH_NOT_FOUND, ""},
        {"Files/x.zip", ERROR_INVALID_NAME, ""},
        {"", ERROR_INVALID_NAME, ""},
        {"e:/Files/X.ZIP", NO_ERROR, "e:\\Files\\X.ZIP"},  // already in the BBS's form
    };
    for (const Case &c : cases) {
        CHAR name[CCHMAXPATH] = "unchanged";
        EXPECT_EQ(DosQueryDriveName(c.native.c_str(), name, sizeof name), c.rc) << c.native;
        EXPECT_EQ(std::string(name), c.rc == NO_ERROR ? c.name : "unchanged") << c.native;
    }

    // Every name given back opens the same file again.
    CHAR name[CCHMAXPATH];
    ASSERT_EQ(DosQueryDriveName((root_ + "/Bbs/Files/x.zip").c_str(), name, sizeof name), NO_ERROR);
    std::string native;
    ASSERT_EQ(pm::TranslatePath(name, native), NO_ERROR);
    EXPECT_EQ(native, root_ + "/Bbs/Files/x.zip");

    // A name that does not fit is refused whole; one byte more and it fits.
    const ULONG cbExact = ULONG(std::strlen("D:\\Files\\x.zip") + 1);
    std::strcpy(name, "unchanged");
    EXPECT_EQ(DosQueryDriveName((root_ + "/Bbs/Files/x.zip").c_str(), name, cbExact - 1),
              ERROR_BUFFER_OVERFLOW);
    EXPECT_STREQ(name, "unchanged");
    EXPECT_EQ(DosQueryDriveName((root_ + "/Bbs/Files/x.zip").c_str(), name, cbExact), NO_ERROR);

    // Without a map nothing is covered; a root of "/" covers everything.
    unsetenv("TVREDIT_DRIVES");
    EXPECT_EQ(DosQueryDriveName("/srv/x.zip", name, sizeof name), ERROR_PATH_NOT_FOUND);
    setenv("TVREDIT_DRIVES", "H=/", 1);
    ASSERT_EQ(DosQueryDriveName("/srv/x.zip", name, sizeof name), NO_ERROR);
    EXPECT_STREQ(name, "H:\\srv\\x.zip");
    testkit::RemoveTree(outside);
}

} // namespace
