/* The main of every test program: the environment the tests rely on, whether they run
 * under ctest or by hand, then GoogleTest. Values already set by the caller win. */
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    const std::string bin = TVREDIT_BINARY_DIR;
    const std::string src = TVREDIT_SOURCE_DIR;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TVREDIT_TVTRACE", (bin + "/tvtrace").c_str(), 0);
    setenv("TVREDIT_TOOLS_DIR", bin.c_str(), 0);
    setenv("TVREDIT_MKBBS", (src + "/tools/mkbbs/mkbbs.py").c_str(), 0);
    setenv("TVREDIT_RESOURCE_PATH", (bin + "/resources").c_str(), 0);
    setenv("TVREDIT_HELP_PATH", (bin + "/help").c_str(), 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
