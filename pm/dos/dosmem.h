/* Memory: private and shared memory objects and the memory query.
 *
 * Every block handed out here is entered in the layer's memory registry, and so are the
 * records the container hands out (see mem_internal.h). DosQueryMem answers from that
 * registry, which is how a record pointer is tested before use: a live block passes, a
 * freed one stays dead (PAG_FREE) until the same address is handed out again, and an address
 * the registry never saw is asked of the process's own mappings, so stack and static blocks
 * pass and foreign addresses fail.
 */
#ifndef PM_DOS_DOSMEM_H
#define PM_DOS_DOSMEM_H
#include "pm/os2def.h"
#ifdef __cplusplus
extern "C" {
#endif

/* Access and allocation flags (DosAllocMem, DosAllocSharedMem, DosGiveSharedMem). */
#define PAG_READ      0x00000001u
#define PAG_WRITE     0x00000002u
#define PAG_EXECUTE   0x00000004u
#define PAG_GUARD     0x00000008u
#define PAG_COMMIT    0x00000010u
#define PAG_DECOMMIT  0x00000020u
#define OBJ_TILE      0x00000040u
#define OBJ_PROTECTED 0x00000080u
#define OBJ_GETTABLE  0x00000100u
#define OBJ_GIVEABLE  0x00000200u
#define fPERM         (PAG_READ | PAG_WRITE | PAG_EXECUTE)

/* State flags that DosQueryMem reports besides the access bits and PAG_COMMIT. */
#define PAG_SHARED    0x00002000u
#define PAG_FREE      0x00004000u
#define PAG_BASE      0x00010000u

/* Allocates cb bytes (rounded up to whole pages) into *ppb. flags: at least one of fPERM,
 * optionally PAG_COMMIT (without it the pages are only reserved: they fault on access and
 * DosQueryMem reports them without PAG_COMMIT), PAG_GUARD and OBJ_TILE (both accepted and
 * without effect here). Committed pages are zero-filled. Pages are never mapped executable:
 * nothing in the program runs code from its data, so PAG_EXECUTE is kept only as a reported
 * access bit. ERROR_INVALID_PARAMETER for cb 0, no access bit or unknown flags;
 * ERROR_NOT_ENOUGH_MEMORY when the pages cannot be had. */
APIRET APIENTRY DosAllocMem(PPVOID ppb, ULONG cb, ULONG flags);

/* Frees a block of DosAllocMem or DosAllocSharedMem. pb must be the block's base address.
 * The pages of a private block are unmapped, so a stale pointer faults instead of reading
 * whatever comes next. ERROR_INVALID_ADDRESS for any address that is not the base of a live
 * block of these two calls (an address inside a block, a freed block, a container record). */
APIRET APIENTRY DosFreeMem(PVOID pb);

/* Describes the memory at pb. *pcb receives the number of bytes from pb to the end of the
 * block (or mapping) that holds it; its value on input is not used. *pflags receives:
 *  - a live block of the registry: its access bits, PAG_COMMIT when committed, PAG_SHARED for
 *    shared memory and PAG_BASE when pb is the block's base;
 *  - a freed block whose address has not been handed out again: PAG_FREE (rc 0); for the
 *    pages of a freed private block that holds only while nothing else is mapped there;
 *  - other memory of the process (stack, static data, runtime heap): PAG_COMMIT and the
 *    access bits of its mapping when it is readable; 0 (reserved, not committed) when it is
 *    mapped without access.
 * ERROR_INVALID_ADDRESS for a null or unmapped address, ERROR_INVALID_PARAMETER for a null
 * pcb or pflags. A pointer test therefore passes only an answer with rc 0, PAG_COMMIT set
 * and at least as many bytes as it needs. */
APIRET APIENTRY DosQueryMem(PVOID pb, PULONG pcb, PULONG pflags);

/* Allocates an unnamed shared memory block of cb bytes. flags as DosAllocMem, plus
 * OBJ_GIVEABLE / OBJ_GETTABLE. Committed blocks are exactly cb bytes and zero-filled.
 * Named shared memory is not provided: ERROR_NOT_SUPPORTED for a non-null pszName.
 * Other errors as DosAllocMem. */
APIRET APIENTRY DosAllocSharedMem(PPVOID ppb, PCSZ pszName, ULONG cb, ULONG flags);

/* Gives process pid access to the shared block at pb. The bytes of a block travel by copy
 * (a queue element carries them), so giving is bookkeeping: it checks that the block is a live
 * giveable shared block and that the process exists. The giver keeps its own access until it
 * calls DosFreeMem. ERROR_INVALID_ADDRESS for an unknown, freed or non-shared block or an
 * address that is not a block's base; ERROR_ACCESS_DENIED when the block was not allocated
 * OBJ_GIVEABLE; ERROR_INVALID_PROCID for pid 0 or a process that does not exist;
 * ERROR_INVALID_PARAMETER when flags hold anything but fPERM bits. */
APIRET APIENTRY DosGiveSharedMem(PVOID pb, PID pid, ULONG flags);

/* Gains access to the shared block at pb. Every block of this process is already accessible,
 * so this checks the block: 0 for a live gettable shared block, ERROR_ACCESS_DENIED for one
 * that was not allocated OBJ_GETTABLE, ERROR_INVALID_ADDRESS otherwise. */
APIRET APIENTRY DosGetSharedMem(PVOID pb, ULONG flags);

#ifdef __cplusplus
}
#endif
#endif
