/* Control functions of the windows. */
#include <stdio.h>

#include "pm/os2.h"

#include "compose/winfunc.h"
#include "diag/printf.h"

/* A record pointer comes from a window word, a window message, a container or a global, and
 * may have been freed by the refill of its list meanwhile: ask the memory manager about it
 * instead of trusting it. A null pointer is the ordinary "nothing chosen yet" of those
 * places; it fails without a trace line, so that the trace keeps to what went wrong.
 * The trace shows the low 32 bits of the address, which is what its format has room for. */
BOOL CheckPtr(PVOID ptr, ULONG Size)
{
    ULONG cb = Size;
    ULONG fl = 0;
    APIRET rc;

    if (ptr == NULL)
        return FALSE;
    rc = DosQueryMem(ptr, &cb, &fl);
    if (rc) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("DosQueryMem Error! ptr=%08x rc=%lu\n", (ULONG)(uintptr_t)ptr, rc);
        return FALSE;
    }
    if (!(fl & PAG_COMMIT) || (fl & PAG_FREE) || cb < Size) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("DosQueryMem NOT commited! ptr=%08x size=%lu\n", (ULONG)(uintptr_t)ptr, cb);
        return FALSE;
    }
    return TRUE;
}
