/* The trace channel's line editing on arbitrary text: the first byte chooses how the rest
 * is cut into calls; every line that arrives must be one zero-terminated string of at most
 * a line's width, with every control character the editing consumes gone. */
#include <stdio.h>

#include "pm/os2.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "diag/printf.h"

namespace {

HQUEUE g_own = NULLHANDLE;
std::string g_dir;

void Cleanup()
{
    DosCloseQueue(g_own);
    std::string queues = g_dir + "/tvredit/QUEUES";
    rmdir(queues.c_str());
    rmdir((g_dir + "/tvredit").c_str());
    rmdir(g_dir.c_str());
}

/* The queue lives in a runtime directory of this run's own. */
bool Setup()
{
    if (g_own != NULLHANDLE)
        return true;
    char templ[] = "/tmp/tvtrace-fuzz-XXXXXX";
    if (!mkdtemp(templ))
        return false;
    g_dir = templ;
    setenv("XDG_RUNTIME_DIR", g_dir.c_str(), 1);
    if (DosCreateQueue(&g_own, QUE_FIFO, TRACE_QUEUE_NAME) != NO_ERROR)
        return false;
    atexit(Cleanup);
    return true;
}

void CheckLines()
{
    for (;;) {
        REQUESTDATA req{};
        ULONG cb = 0;
        PVOID data = nullptr;
        BYTE prio = 0;
        if (DosReadQueue(g_own, &req, &cb, &data, 0, DCWW_NOWAIT, &prio, NULLHANDLE) != NO_ERROR)
            return;
        const LONG len = static_cast<LONG>(cb);
        const size_t n = static_cast<size_t>(len < 0 ? -len : len);
        const char *text = static_cast<const char *>(data);
        if (n < 1 || n > TRACE_CCHLINE + 1 || text[n - 1] != '\0')
            abort();
        for (size_t i = 0; i + 1 < n; i++) {
            if (strchr("\r\n\f\t\v\b\a", text[i]) && text[i] != '\0')
                abort();
        }
        DosFreeMem(data);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || !Setup())
        return 0;
    const size_t piece = (data[0] % 16) + 1;
    const char *text = reinterpret_cast<const char *>(data + 1);
    size_t left = size - 1;
    while (left > 0) {
        const int n = static_cast<int>(left < piece ? left : piece);
        const LONG rc = printf("%.*s", n, text);
        /* A NUL ends the string a %s formats, so a piece formats at most its own bytes. */
        if (rc < 0 || rc > n)
            abort();
        text += n;
        left -= static_cast<size_t>(n);
    }
    printf("\n");
    CheckLines();
    return 0;
}
