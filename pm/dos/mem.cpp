/* Memory objects, shared memory and the memory registry. */
#include "pm/dos/mem_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

namespace pm::mem {

namespace {

/* A row of equal blocks entered at once (a container's chain of records): one entry for the
 * row, a live bit for each block. The bytes between two blocks belong to none of them. */
struct Row {
    std::size_t stride;
    std::size_t blockSize;
    std::vector<bool> alive;
};

struct Entry {
    std::size_t size;
    ULONG flags;
    Origin origin;
    bool alive;
    std::unique_ptr<Row> row;
};

/* Ranges by base address; ranges never overlap. Exit routines may still test pointers after
 * static destructors ran, so the registry is never destroyed. */
struct Registry {
    std::shared_mutex lock;
    std::map<std::uintptr_t, Entry> ranges;
};

Registry &Reg()
{
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry *reg = ::new (static_cast<void *>(storage)) Registry;
    return *reg;
}

using Map = std::map<std::uintptr_t, Entry>;

/* The entry whose range holds a, or end(). Caller holds the lock. */
Map::iterator Find(Map &m, std::uintptr_t a)
{
    auto it = m.upper_bound(a);
    if (it == m.begin())
        return m.end();
    --it;
    return a - it->first < it->second.size ? it : m.end();
}

void DropOverlaps(Map &m, std::uintptr_t base, std::size_t size)
{
    auto it = m.lower_bound(base);
    if (it != m.begin()) {
        auto prev = std::prev(it);
        if (prev->first + prev->second.size > base)
            it = prev;
    }
    while (it != m.end() && it->first < base + size)
        it = m.erase(it);
}

} // namespace

void Register(void *p, std::size_t cb, ULONG flags, Origin origin)
{
    auto base = reinterpret_cast<std::uintptr_t>(p);
    std::size_t size = std::max<std::size_t>(cb, 1);
    std::unique_lock g(Reg().lock);
    DropOverlaps(Reg().ranges, base, size);
    Reg().ranges.emplace(base, Entry{size, flags, origin, true, nullptr});
}

void RegisterRow(void *first, std::size_t cb, std::size_t stride, std::size_t count, ULONG flags,
                 Origin origin)
{
    if (count == 0)
        return;
    auto base = reinterpret_cast<std::uintptr_t>(first);
    const std::size_t blockSize = std::max<std::size_t>(cb, 1);
    stride = std::max(stride, blockSize);
    auto row = std::make_unique<Row>(Row{stride, blockSize, std::vector<bool>(count, true)});
    const std::size_t size = (count - 1) * stride + blockSize;
    std::unique_lock g(Reg().lock);
    DropOverlaps(Reg().ranges, base, size);
    Reg().ranges.emplace(base, Entry{size, flags, origin, true, std::move(row)});
}

bool Unregister(void *p)
{
    auto base = reinterpret_cast<std::uintptr_t>(p);
    std::unique_lock g(Reg().lock);
    auto it = Find(Reg().ranges, base);
    if (it == Reg().ranges.end())
        return false;
    Entry &e = it->second;
    if (e.row) {
        const std::size_t off = base - it->first;
        if (off % e.row->stride != 0 || !e.row->alive[off / e.row->stride])
            return false;
        e.row->alive[off / e.row->stride] = false;
        return true;
    }
    if (it->first != base || !e.alive)
        return false;
    e.alive = false;
    return true;
}

std::optional<Block> Lookup(const void *p)
{
    auto a = reinterpret_cast<std::uintptr_t>(p);
    std::shared_lock g(Reg().lock);
    auto it = Find(Reg().ranges, a);
    if (it == Reg().ranges.end())
        return std::nullopt;
    const Entry &e = it->second;
    if (e.row) {
        const std::size_t off = a - it->first;
        const std::size_t i = off / e.row->stride;
        if (off % e.row->stride >= e.row->blockSize)
            return std::nullopt; /* between two blocks of the row */
        return Block{it->first + i * e.row->stride, e.row->blockSize, e.flags, e.origin,
                     e.row->alive[i]};
    }
    return Block{it->first, e.size, e.flags, e.origin, e.alive};
}

void *AllocHeapBlock(std::size_t cb, ULONG flags)
{
    void *p = std::calloc(1, std::max<std::size_t>(cb, 1));
    if (p)
        Register(p, cb, (flags & fPERM) | PAG_COMMIT, Origin::Heap);
    return p;
}

/* Frees a block of our own allocators. Unmapping happens under the lock, so the pages cannot
 * be mapped and registered again by another thread before the tombstone is in place. */
static APIRET FreeOwn(void *p)
{
    auto base = reinterpret_cast<std::uintptr_t>(p);
    std::unique_lock g(Reg().lock);
    auto it = Reg().ranges.find(base);
    if (it == Reg().ranges.end() || !it->second.alive || it->second.origin == Origin::External ||
        it->second.row)
        return ERROR_INVALID_ADDRESS;
    Entry &e = it->second;
    e.alive = false;
    if (e.origin == Origin::Mapped)
        munmap(p, e.size);
    else
        std::free(p);
    return NO_ERROR;
}

} // namespace pm::mem

namespace {

using pm::mem::Origin;

constexpr ULONG kAllocFlags = fPERM | PAG_COMMIT | PAG_GUARD | OBJ_TILE;
constexpr ULONG kSharedFlags = kAllocFlags | OBJ_GIVEABLE | OBJ_GETTABLE;

std::size_t PageSize()
{
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

/* Maps pages for a block; committed pages are readable and writable (write implies read on
 * this hardware; execute is never granted), reserved pages have no access at all. */
APIRET MapBlock(PPVOID ppb, ULONG cb, ULONG flags, ULONG extra)
{
    std::size_t size = (static_cast<std::size_t>(cb) + PageSize() - 1) / PageSize() * PageSize();
    int prot = PROT_NONE;
    if (flags & PAG_COMMIT)
        prot = (flags & PAG_WRITE) ? PROT_READ | PROT_WRITE : PROT_READ;
    void *p = mmap(nullptr, size, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return ERROR_NOT_ENOUGH_MEMORY;
    pm::mem::Register(p, size, (flags & (fPERM | PAG_COMMIT | OBJ_GIVEABLE | OBJ_GETTABLE)) | extra,
                      Origin::Mapped);
    *ppb = p;
    return NO_ERROR;
}

/* Write access without read access cannot be had on this hardware; every block with write
 * access is readable, and so is reported. */
ULONG ReportedAccess(ULONG flags)
{
    ULONG a = flags & fPERM;
    return (a & PAG_WRITE) ? (a | PAG_READ) : a;
}

/* Whether the process can read the byte at a: one system call, no file to parse. */
bool Readable(std::uintptr_t a)
{
    char byte;
    iovec local{&byte, 1};
    iovec remote{reinterpret_cast<void *>(a), 1};
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (n == 1)
        return true;
    return !(errno == EFAULT || errno == EINVAL || errno == ENOMEM);
}

/* Whether the page holding a is mapped at all, accessible or not. */
bool Mapped(std::uintptr_t a)
{
    unsigned char vec;
    void *page = reinterpret_cast<void *>(a & ~(static_cast<std::uintptr_t>(PageSize()) - 1));
    return mincore(page, 1, &vec) == 0 || errno != ENOMEM;
}

/* Finds the mapping that holds a in /proc/self/maps: its end and its permissions. */
bool FindMapping(std::uintptr_t a, std::uintptr_t *end, ULONG *access)
{
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool found = false;
    char buf[8192];
    std::size_t have = 0;
    for (;;) {
        ssize_t n = read(fd, buf + have, sizeof buf - have);
        if (n <= 0)
            break;
        have += static_cast<std::size_t>(n);
        std::size_t start = 0;
        for (;;) {
            char *nl = static_cast<char *>(std::memchr(buf + start, '\n', have - start));
            if (!nl)
                break;
            *nl = '\0';
            unsigned long lo = 0, hi = 0;
            char perms[5] = {};
            if (std::sscanf(buf + start, "%lx-%lx %4s", &lo, &hi, perms) == 3 && a >= lo && a < hi) {
                *end = hi;
                *access = (perms[0] == 'r' ? PAG_READ : 0) | (perms[1] == 'w' ? PAG_WRITE : 0) |
                          (perms[2] == 'x' ? PAG_EXECUTE : 0);
                found = true;
                break;
            }
            start = static_cast<std::size_t>(nl - buf) + 1;
        }
        if (found)
            break;
        std::memmove(buf, buf + start, have - start);
        have -= start;
        if (have == sizeof buf) // a line longer than the buffer: not a mapping line
            have = 0;
    }
    close(fd);
    return found;
}

ULONG ClampSize(std::uintptr_t n)
{
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ULONG>(n);
}

} // namespace

extern "C" {

APIRET APIENTRY DosAllocMem(PPVOID ppb, ULONG cb, ULONG flags)
{
    if (!ppb || cb == 0 || (flags & ~kAllocFlags) || !(flags & fPERM))
        return ERROR_INVALID_PARAMETER;
    return MapBlock(ppb, cb, flags, 0);
}

APIRET APIENTRY DosFreeMem(PVOID pb)
{
    if (!pb)
        return ERROR_INVALID_ADDRESS;
    return pm::mem::FreeOwn(pb);
}

APIRET APIENTRY DosQueryMem(PVOID pb, PULONG pcb, PULONG pflags)
{
    if (!pcb || !pflags)
        return ERROR_INVALID_PARAMETER;
    auto a = reinterpret_cast<std::uintptr_t>(pb);
    if (a == 0)
        return ERROR_INVALID_ADDRESS;
    auto b = pm::mem::Lookup(pb);
    // Pages this layer unmapped go back to the system, which soon hands them to the next
    // mapping (a thread's stack, the runtime heap). Once mapped again they are that
    // mapping's memory, not our freed block.
    if (b && !b->alive && b->origin == Origin::Mapped && Mapped(a))
        b.reset();
    if (b) {
        *pcb = ClampSize(b->base + b->size - a);
        if (!b->alive) {
            *pflags = PAG_FREE;
            return NO_ERROR;
        }
        *pflags = ReportedAccess(b->flags) | (b->flags & (PAG_COMMIT | PAG_SHARED)) |
                  (a == b->base ? PAG_BASE : 0);
        return NO_ERROR;
    }
    // Memory the registry never handed out: the process's own mappings decide. The cheap
    // probes first, so foreign addresses fail without reading the mapping table.
    bool readable = Readable(a);
    if (!readable && !Mapped(a))
        return ERROR_INVALID_ADDRESS;
    std::uintptr_t end = 0;
    ULONG access = 0;
    if (!FindMapping(a, &end, &access))
        return ERROR_INVALID_ADDRESS;
    *pcb = ClampSize(end - a);
    *pflags = (readable && (access & PAG_READ)) ? (ReportedAccess(access) | PAG_COMMIT) : 0;
    return NO_ERROR;
}

APIRET APIENTRY DosAllocSharedMem(PPVOID ppb, PCSZ pszName, ULONG cb, ULONG flags)
{
    if (pszName)
        return ERROR_NOT_SUPPORTED;
    if (!ppb || cb == 0 || (flags & ~kSharedFlags) || !(flags & fPERM))
        return ERROR_INVALID_PARAMETER;
    if (!(flags & PAG_COMMIT))
        return MapBlock(ppb, cb, flags, PAG_SHARED);
    // A committed shared block carries one trace line at a time and travels by copy, so it
    // comes from the heap: exactly cb bytes, no page mapping per line.
    void *p = std::calloc(1, cb);
    if (!p)
        return ERROR_NOT_ENOUGH_MEMORY;
    pm::mem::Register(p, cb, (flags & (fPERM | PAG_COMMIT | OBJ_GIVEABLE | OBJ_GETTABLE)) | PAG_SHARED,
                      Origin::SharedHeap);
    *ppb = p;
    return NO_ERROR;
}

APIRET APIENTRY DosGiveSharedMem(PVOID pb, PID pid, ULONG flags)
{
    if (flags & ~fPERM)
        return ERROR_INVALID_PARAMETER;
    auto b = pm::mem::Lookup(pb);
    if (!pb || !b || !b->alive || !(b->flags & PAG_SHARED) ||
        b->base != reinterpret_cast<std::uintptr_t>(pb))
        return ERROR_INVALID_ADDRESS;
    if (!(b->flags & OBJ_GIVEABLE))
        return ERROR_ACCESS_DENIED;
    if (pid == 0 || pid > 0x7FFFFFFFu || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
        return ERROR_INVALID_PROCID;
    return NO_ERROR;
}

APIRET APIENTRY DosGetSharedMem(PVOID pb, ULONG flags)
{
    if (flags & ~fPERM)
        return ERROR_INVALID_PARAMETER;
    auto b = pm::mem::Lookup(pb);
    if (!pb || !b || !b->alive || !(b->flags & PAG_SHARED) ||
        b->base != reinterpret_cast<std::uintptr_t>(pb))
        return ERROR_INVALID_ADDRESS;
    return (b->flags & OBJ_GETTABLE) ? NO_ERROR : ERROR_ACCESS_DENIED;
}

} // extern "C"
