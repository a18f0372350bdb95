// The readers of header, index and text files on any bytes: an input is split into the
// three files of an area, which are then counted, read whole, read message by message
// and copied from. Nothing may read outside a record, a file or a buffer.
#include "msgbase/readwrite.h"

#include "app/globals.h"
#include "pm/dos/dosmem.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Input: 2 bytes header file size, 2 bytes index file size (little-endian, each cut to
// what the input holds), then the header file, the index file and the text file.
struct Area {
    std::string dir, stem, target;
};

void RemoveFiles(const std::string &stem)
{
    for (const char *ext : {".DATA", ".INDEX", ".TEXT", ".LMR"})
        unlink((stem + ext).c_str());
}

/* The scratch directory's name outlives every destructor, for the exit handler. */
char g_scratch[256];

void RemoveScratch()
{
    RemoveFiles(std::string(g_scratch) + "/AREA");
    RemoveFiles(std::string(g_scratch) + "/COPY");
    rmdir(g_scratch);
}

const Area &Scratch()
{
    static Area a = [] {
        // Memory-backed when the system has such a temp dir: every input writes and
        // reads a handful of files.
        const char *tmp = std::getenv("TMPDIR");
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp && *tmp ? tmp : "/tmp";
        std::snprintf(g_scratch, sizeof g_scratch, "%s/records-fuzz-XXXXXX", base.c_str());
        if (mkdtemp(g_scratch) == nullptr)
            std::abort();
        std::atexit(RemoveScratch);
        Area r;
        r.dir = g_scratch;
        r.stem = r.dir + "/AREA";
        r.target = r.dir + "/COPY";
        return r;
    }();
    return a;
}

void Put(const std::string &path, const uint8_t *p, size_t n)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        std::abort();
    if (n)
        std::fwrite(p, 1, n, f);
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Area &a = Scratch();
    if (size < 4)
        return 0;
    size_t cbData = std::min<size_t>(data[0] | data[1] << 8, size - 4);
    size_t cbIdx = std::min<size_t>(data[2] | data[3] << 8, size - 4 - cbData);
    const uint8_t *p = data + 4;
    Put(a.stem + ".DATA", p, cbData);
    Put(a.stem + ".INDEX", p + cbData, cbIdx);
    Put(a.stem + ".TEXT", p + cbData + cbIdx, size - 4 - cbData - cbIdx);
    Put(a.stem + ".LMR", p, std::min<size_t>(cbData, 8));

    std::string stem = a.stem, target = a.target, dir = a.dir, name = "AREA";
    ULONG max = 0, lmr = 0;
    GetAreaStat(dir.data(), name.data(), &max, &lmr);
    if (max != cbData / XMSG_SIZE || lmr > max)
        __builtin_trap();

    PXMSG hdrs = nullptr;
    PXIDX idxs = nullptr;
    ULONG count = ReadAreaRecords(stem.data(), &hdrs, &idxs);
    if (count > cbData / XMSG_SIZE || count > cbIdx / XIDX_SIZE || (count && (!hdrs || !idxs)))
        __builtin_trap();

    USERRECORD area;
    std::memset(&area, 0, sizeof area);
    area.areadef.Path = dir.data();
    area.areadef.Name = name.data();
    for (ULONG n = 0; n < count && n < 4; n++) {
        MSGRECORD m;
        std::memset(&m, 0, sizeof m);
        m.xmsg = hdrs[n];
        XIDX x = idxs[n];
        MakeXIDX(&m.xmsg, &x);
        FreeMessageText(ReadMessageText(&area, &m, nullptr));
    }
    if (count > 0) {
        RemoveFiles(a.target);
        CopyMessage(stem.data(), target.data(), 1, idxs[0], nullptr);
    }
    if (hdrs)
        DosFreeMem(hdrs);
    if (idxs)
        DosFreeMem(idxs);
    return 0;
}
