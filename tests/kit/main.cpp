/* The main of every test program: the environment the tests rely on, whether they run
 * under ctest or by hand, then GoogleTest. Values already set by the caller win. Tests draw
 * off screen; a program of the system never does unless asked to.
 *
 * The end is the program's own: DosExit runs the exit list, stops the display and leaves
 * without running static destructors. The thread sanitizer's suppressions for the display
 * toolkit come with the display, as for every program that uses it. A toolkit object used
 * off its thread fails the test that did it (tests/kit/threadrule.h). */
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "pm/dos/dosproc.h"
#include "tests/kit/testkit.h"
#include "tests/kit/threadrule.h"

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
    /* No test may touch the user's own settings or trace viewer: both directories default to
     * scratch directories of this run. */
    if (getenv("TVREDIT_CONFIG_DIR") == nullptr)
        setenv("TVREDIT_CONFIG_DIR", testkit::TempDir("config").c_str(), 1);
    testkit::PrivateRuntimeDir();
    pm::testkit::HoldToolkitThreadRule();
    testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    if (const int breaches = pm::testkit::ToolkitThreadBreaches(); breaches > 0) {
        fprintf(stderr, "%d toolkit object(s) used off their thread\n", breaches);
        if (rc == 0)
            rc = 1;
    }
    testkit::RemoveScratchArea();
    DosExit(EXIT_PROCESS, static_cast<ULONG>(rc));
}
