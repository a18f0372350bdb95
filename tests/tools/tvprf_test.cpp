// tvprf on profiles the profile files find damaged: it says so instead of showing an empty
// profile as if all were well.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/kit/testkit.h"

namespace {

std::string Slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

struct Result {
    int rc = -1;
    std::string out, err;
};

class Tvprf : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *tools = std::getenv("TVREDIT_TOOLS_DIR");
        tool_ = std::string(tools && *tools ? tools : TVREDIT_BINARY_DIR) + "/tvprf";
        dir_ = testkit::TempDir("tvprf");
        cfg_ = dir_ + "/cfg";
        std::filesystem::create_directories(cfg_);
    }

    Result Run(const std::string &args)
    {
        std::string cmd = "XDG_RUNTIME_DIR='" + dir_ + "' TVREDIT_CONFIG_DIR='" + cfg_ + "' '" +
                          tool_ + "' " + args + " > '" + dir_ + "/out' 2> '" + dir_ + "/err'";
        Result r;
        int st = std::system(cmd.c_str());
        r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = Slurp(dir_ + "/out");
        r.err = Slurp(dir_ + "/err");
        return r;
    }

    int KeptAside()
    {
        int n = 0;
        for (const auto &e : std::filesystem::directory_iterator(cfg_))
            n += e.path().filename().string().rfind("TVREDSYS.INI.corrupt-", 0) == 0;
        return n;
    }

    std::string tool_, dir_, cfg_;
};

TEST_F(Tvprf, SaysWhenTheProfileWasDamaged)
{
    ASSERT_EQ(Run("TVREDSYS.INI set Settings SystemPath /srv/tavra/").rc, 0);
    Result r = Run("TVREDSYS.INI list");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "Settings\n");

    std::ofstream(cfg_ + "/TVREDSYS.INI", std::ios::binary | std::ios::trunc) << "not a profile";
    r = Run("TVREDSYS.INI list");
    EXPECT_EQ(r.rc, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("TVREDSYS.INI was damaged: kept aside as "), std::string::npos) << r.err;
    EXPECT_EQ(KeptAside(), 1);

    // What was kept aside is told once; the profile now reads as the empty one it is.
    r = Run("TVREDSYS.INI list");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err, "");

    // A write into a damaged profile starts it anew, as the program does, and says why.
    std::ofstream(cfg_ + "/TVREDSYS.INI", std::ios::binary | std::ios::trunc) << "damaged again";
    r = Run("TVREDSYS.INI set Settings SystemPath /srv/tavra/");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("was damaged"), std::string::npos) << r.err;
    EXPECT_EQ(Run("TVREDSYS.INI get Settings SystemPath").out, "/srv/tavra/\n");
    EXPECT_EQ(KeptAside(), 2);
}

} // namespace
