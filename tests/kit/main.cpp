/* The main of every test program: the environment the tests rely on, whether they run
 * under ctest or by hand, then GoogleTest. Values already set by the caller win.
 *
 * The end is quick: the display thread is stopped and the process leaves without running
 * static destructors, because the toolkit's own clean-up of plug-ins it loaded on the
 * display thread reads that thread's freed data once the thread has gone. */
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "pm/display/display.h"
#include "tests/kit/testkit.h"

/* The toolkit's libraries are not built for the thread sanitizer, so it cannot see their own
 * synchronisation between the toolkit's pooled threads and reports races inside them. Only
 * races whose stacks run through those libraries are set aside; ours are still reported. */
extern "C" const char *__tsan_default_suppressions()
{
    return "race:libQt6Core.so\n"
           "race:libQt6Gui.so\n"
           "race:libQt6Widgets.so\n"
           "race:libQt6Svg.so\n";
}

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
    testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    pm::StopDisplay();
    std::fflush(nullptr);
    testkit::RemoveScratchArea();
    _exit(rc);
}
