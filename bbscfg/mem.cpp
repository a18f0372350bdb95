/* Allocation functions. */
#include <stdio.h>

#include "pm/os2.h"

#include "bbscfg/mem.h"
#include "diag/printf.h"

// Pairs the platform's page allocation and release; a failed allocation is reported here, but
// callers must still test the returned code.
APIRET GetMem(PVOID *ptr, ULONG cb)
{
    APIRET rc = DosAllocMem(ptr, cb, PAG_COMMIT | PAG_EXECUTE | PAG_WRITE | PAG_READ);

    if (rc) {
        fprintf(stderr, "DosAllocMem error!\n");
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("DosAllocMem returned rc=%ld\n", rc);
    }
    return rc;
}

APIRET FreeMem(PVOID ptr)
{
    // Nothing is traced here, unlike in GetMem: a failed release shows only in the return code.
    return DosFreeMem(ptr);
}
