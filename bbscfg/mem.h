/* Memory for the configuration and message texts: committed pages of the platform. */
#ifndef BBSCFG_MEM_H
#define BBSCFG_MEM_H

#include "pm/os2def.h"

/* Allocates cb bytes of committed, zero-filled memory into *ptr. On failure prints
 * "DosAllocMem error!" on the error output, writes the return code to the trace and
 * returns it. */
APIRET GetMem(PVOID *ptr, ULONG cb);

/* Releases memory from GetMem; the return code of the release. */
APIRET FreeMem(PVOID ptr);

#endif
