/* The memory registry, for the parts of the layer that hand out memory of their own (the
 * container's records and field infos) and for the layer's tests.
 *
 * The registry maps address ranges to blocks. A block that is unregistered stays behind as a
 * tombstone: the range answers "freed" until a new block is registered over it, even when the
 * runtime heap has meanwhile reused the memory for something it does not register. That is
 * what keeps a removed container record dead for the pointer test.
 */
#ifndef PM_DOS_MEM_INTERNAL_H
#define PM_DOS_MEM_INTERNAL_H

#include "pm/dos/dosmem.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace pm::mem {

/* Who allocated a block, and so who may free it. */
enum class Origin : std::uint8_t {
    External,   /* registered by another part of the layer, which also frees it */
    Mapped,     /* DosAllocMem / uncommitted DosAllocSharedMem: own pages */
    SharedHeap, /* committed DosAllocSharedMem: runtime heap */
    Heap,       /* AllocHeapBlock: runtime heap */
};

struct Block {
    std::uintptr_t base = 0;
    std::size_t size = 0;   /* bytes of the range, as registered */
    ULONG flags = 0;        /* access bits, PAG_COMMIT, PAG_SHARED, OBJ_GIVEABLE/GETTABLE */
    Origin origin = Origin::External;
    bool alive = false;     /* false: a tombstone of a freed block */
};

/* Enters [p, p + cb) as a live block with the given flags (typically PAG_READ | PAG_WRITE |
 * PAG_COMMIT). Any block or tombstone that overlaps the range is dropped: the memory has been
 * handed out again. cb 0 is treated as 1, so an empty record still has an address. */
void Register(void *p, std::size_t cb, ULONG flags, Origin origin = Origin::External);

/* Enters count live blocks of cb bytes each in one step, the first at `first` and each next
 * one stride bytes behind the one before (stride >= cb): a container's chain of records in one
 * allocation. Each block is looked up and unregistered on its own, as if entered one by one;
 * the bytes between two blocks belong to none. A later registration that overlaps the row
 * drops the whole row, as for any block: its memory has been handed out again. */
void RegisterRow(void *first, std::size_t cb, std::size_t stride, std::size_t count, ULONG flags,
                 Origin origin = Origin::External);

/* Turns the live block based at p into a tombstone. False (and nothing changes) when p is not
 * the base of a live block. */
bool Unregister(void *p);

/* A committed, zero-filled private block of exactly cb bytes from the runtime heap, for small
 * blocks the layer hands out at a high rate (queue elements), where a page mapping per block
 * would cost more than the element. Registered and freed with DosFreeMem like any block of
 * DosAllocMem; flags as DosAllocMem's access bits. Null when there is no memory. */
void *AllocHeapBlock(std::size_t cb, ULONG flags);

/* The block or tombstone whose range holds p; nothing when the registry never saw p. */
std::optional<Block> Lookup(const void *p);

} // namespace pm::mem

#endif
