// A writer killed with SIGKILL at any point of an append: whatever it leaves behind, the
// reader does not crash, and the messages written afterwards land in their own places.
#include "msgbase/readwrite.h"

#include "app/globals.h"
#include "pm/dos/dosmem.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ULONG Append(USERRECORD *area, const std::string &tag, MSGRECORD *out = nullptr)
{
    MSGRECORD m;
    std::memset(&m, 0, sizeof m);
    m.pArea = area;
    std::string body = "body of " + tag + "\n" + std::string(3000, 'x') + "\n";
    MSGFIELDS f = {body.data(), const_cast<PSZ>("Killed"), const_cast<PSZ>("All"),
                   const_cast<PSZ>("22 Dec 26  12:00:00"), const_cast<PSZ>(tag.c_str()),
                   const_cast<PSZ>("2:240/5.0"), const_cast<PSZ>("2:240/0.0")};
    ULONG rc = WriteMessage(&m, &f, nullptr);
    if (out)
        *out = m;
    return rc;
}

TEST(MessageBaseCrash, AWriterKilledAnywhereNeverMisplacesLaterMessages)
{
    std::string dir = testkit::TempDir("rw-crash");
    mkdir((dir + "/cfg").c_str(), 0700);
    mkdir((dir + "/run").c_str(), 0700);
    mkdir((dir + "/Message_Bases").c_str(), 0700);
    setenv("TVREDIT_CONFIG_DIR", (dir + "/cfg").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    std::snprintf(SystemPath, sizeof SystemPath, "%s\\", dir.c_str());
    char name[] = "CRASH";
    USERRECORD area;
    std::memset(&area, 0, sizeof area);
    area.areadef.Name = name;
    char stem[MSG_CCHMAXPATH];
    ASSERT_NE(MakeFullPath(stem, nullptr, name), nullptr);
    std::string file = dir + "/Message_Bases/CRASH";

    std::mt19937 rng(4711);
    for (int round = 0; round < 12; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            char c = 1;
            if (write(ready[1], &c, 1) != 1)
                _exit(3);
            for (int i = 0;; i++)
                Append(&area, "child-" + std::to_string(round) + "-" + std::to_string(i));
        }
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        usleep(useconds_t(rng() % 20000));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);

        // Whatever is there reads without a crash.
        PXMSG hdrs = nullptr;
        PXIDX idxs = nullptr;
        ULONG count = ReadAreaRecords(stem, &hdrs, &idxs);
        for (ULONG n = 0; n < count; n++) {
            MSGRECORD m;
            std::memset(&m, 0, sizeof m);
            m.xmsg = hdrs[n];
            FreeMessageText(ReadMessageText(&area, &m, nullptr));
        }
        if (hdrs)
            DosFreeMem(hdrs), DosFreeMem(idxs);
        ULONG max = 0, lmr = 0;
        EXPECT_TRUE(GetAreaStat(nullptr, name, &max, &lmr));

        // The next message goes behind every whole header, its index record to its
        // header's place, its text behind every text, and it reads back as written.
        std::string data = ReadFile(file + ".DATA");
        size_t textEnd = ReadFile(file + ".TEXT").size();
        MSGRECORD mine;
        std::string tag = "parent-" + std::to_string(round);
        ASSERT_EQ(Append(&area, tag, &mine), ULONG(WMD_OK));
        EXPECT_EQ(mine.num, data.size() / XMSG_SIZE + 1);
        EXPECT_EQ(ULONG(mine.xmsg.start), textEnd);
        EXPECT_EQ(ReadFile(file + ".DATA").size(), size_t(mine.num) * XMSG_SIZE);
        std::string index = ReadFile(file + ".INDEX");
        ASSERT_EQ(index.size(), size_t(mine.num) * XIDX_SIZE);
        EXPECT_EQ(std::memcmp(index.data() + (mine.num - 1) * XIDX_SIZE, &mine.xidx, XIDX_SIZE), 0);
        EXPECT_TRUE(CheckIDX(stem, mine.num, mine.xidx));
        PBYTE text = ReadMessageText(&area, &mine, nullptr);
        ASSERT_NE(text, nullptr);
        EXPECT_NE(std::strstr(reinterpret_cast<char *>(text), ("body of " + tag + "\n").c_str()), nullptr);
        FreeMessageText(text);
    }
    testkit::RemoveTree(dir);
}

} // namespace
