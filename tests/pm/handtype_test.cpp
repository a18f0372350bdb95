// DosQueryHType: what the standard handles and the layer's own handles refer to, so that a
// tool can tell a terminal (where raw bytes must not go) from a pipe, a file and the null
// device.
#include "pm/os2.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace {

struct Type {
    APIRET rc;
    ULONG type, attr;
};

// The standard input handle while fd stands in for it.
Type AsStandardInput(int fd)
{
    int saved = dup(0);
    dup2(fd, 0);
    Type t{0, 99, 99};
    t.rc = DosQueryHType(0, &t.type, &t.attr);
    dup2(saved, 0);
    close(saved);
    return t;
}

TEST(HandType, TellsTerminalsFromPipesFilesAndTheNullDevice)
{
    const std::string dir = testkit::TempDir("htype");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int file = open((dir + "/f").c_str(), O_RDWR | O_CREAT, 0600);
    int null = open("/dev/null", O_RDWR);
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int tty = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(tty, 0);

    struct Case {
        const char *what;
        int fd;
        ULONG type, attr;
    } cases[] = {
        {"pipe", fds[0], HANDTYPE_PIPE, 0},
        {"file", file, HANDTYPE_FILE, 0},
        {"null device", null, HANDTYPE_DEVICE, DAW_NUL},
        {"terminal", tty, HANDTYPE_DEVICE, DAW_STDIN | DAW_STDOUT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Type t = AsStandardInput(c.fd);
        EXPECT_EQ(t.rc, NO_ERROR);
        EXPECT_EQ(t.type, c.type);
        EXPECT_EQ(t.attr, c.attr);
    }
    for (int fd : {fds[0], fds[1], file, null, tty, master})
        close(fd);

    // The layer's own handles, and a handle that is none.
    HFILE hf = NULLHANDLE;
    ULONG action = 0, type = 99, attr = 99;
    ASSERT_EQ(DosOpen((dir + "/g").c_str(), &hf, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE, nullptr),
              NO_ERROR);
    EXPECT_EQ(DosQueryHType(hf, &type, &attr), NO_ERROR);
    EXPECT_EQ(type, ULONG(HANDTYPE_FILE));
    EXPECT_EQ(attr, 0u);
    DosClose(hf);
    EXPECT_EQ(DosQueryHType(hf, &type, &attr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosQueryHType(0, nullptr, &attr), ERROR_INVALID_PARAMETER);
}

} // namespace
