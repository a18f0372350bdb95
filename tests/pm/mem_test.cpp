/* Memory objects, the memory registry and shared memory. */
#include "pm/dos/dosmem.h"
#include "pm/dos/mem_internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

/* The pointer test as the system makes it on top of DosQueryMem. */
bool PtrOk(const void *p, ULONG size)
{
    // Both outputs start at zero, so a block counts as usable only through what the query itself
    // writes here.
    ULONG cb = 0, flags = 0;
    // Null is turned away before the query is made. An error code means that nothing is known to
    // be mapped at the address, which makes the pointer bad whatever the size.
    if (!p || DosQueryMem(const_cast<void *>(p), &cb, &flags) != NO_ERROR)
        return false;
    // A freed block still answers NO_ERROR, with PAG_FREE instead of PAG_COMMIT, so the flag has
    // to be tested as well as the return code. The size counts from p to the end of the block, not
    // from its base: one byte before the end cb is 1, so a size of 1 passes and 2 fails.
    return (flags & PAG_COMMIT) && cb >= size;
}

// Read from the system at start-up, so that the expected sizes below follow the machine's page
// size instead of assuming 4096.
const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
// The const matters: a constant array with static storage lies in a read-only mapping, and
// UnregisteredMemoryAnswersFromTheMappings expects no PAG_WRITE for it.
const char kStatic[64] = "static data";

TEST(DosAllocMem, ReportsBaseInsideAndEndOfBlock)
{
    PVOID p = nullptr;
    ASSERT_EQ(DosAllocMem(&p, 100, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
    auto *b = static_cast<char *>(p);
    std::memset(b, 0x5a, kPage); // the whole page is ours

    ULONG cb = 0, flags = 0;
    ASSERT_EQ(DosQueryMem(b, &cb, &flags), NO_ERROR);
    // The 100 bytes asked for are rounded up to one full page. The size is counted from the
    // queried address, so with 4096-byte pages it is 4096 at the base and 3996 at b + 100.
    EXPECT_EQ(cb, kPage);
    // PAG_BASE is added only for the block's first byte; the same query at b + 100 returns the
    // other flags without it.
    EXPECT_EQ(flags, PAG_COMMIT | PAG_READ | PAG_WRITE | PAG_BASE);

    ASSERT_EQ(DosQueryMem(b + 100, &cb, &flags), NO_ERROR);
    EXPECT_EQ(cb, kPage - 100);
    EXPECT_EQ(flags, PAG_COMMIT | PAG_READ | PAG_WRITE);

    EXPECT_TRUE(PtrOk(b + kPage - 1, 1));
    EXPECT_FALSE(PtrOk(b + kPage - 1, 2)) << "a record running past the block must fail";

    EXPECT_EQ(DosFreeMem(b + 100), ERROR_INVALID_ADDRESS) << "only the base frees";
    ASSERT_EQ(DosFreeMem(p), NO_ERROR);
    // Asking about a freed block is not an error. The registry remembers the range and answers
    // PAG_FREE alone, even for an address inside it.
    ASSERT_EQ(DosQueryMem(b + 100, &cb, &flags), NO_ERROR);
    EXPECT_EQ(flags, PAG_FREE);
    EXPECT_FALSE(PtrOk(p, 1));
    EXPECT_EQ(DosFreeMem(p), ERROR_INVALID_ADDRESS) << "double free";
}

TEST(DosAllocMem, FreedPagesAreReallyUnmapped)
{
    PVOID p = nullptr;
    ASSERT_EQ(DosAllocMem(&p, 3 * kPage, PAG_COMMIT | PAG_WRITE), NO_ERROR);
    ASSERT_EQ(DosFreeMem(p), NO_ERROR);
    unsigned char vec[3];
    // mincore fails with ENOMEM when the range holds unmapped pages, so this asks the kernel and
    // not the registry whether the memory went away. It fills one byte per page, hence three in
    // vec.
    EXPECT_EQ(mincore(p, 3 * kPage, vec), -1);
    EXPECT_EQ(errno, ENOMEM);

    // The system maps those pages again for someone else (a thread stack, the heap): from
    // then on they are that mapping's memory, not a dead block.
    void *again = mmap(p, kPage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // The flag asks for exactly this address, but a kernel that does not know it may take the
    // address as a mere hint, so the result is compared with p.
    ASSERT_EQ(again, p);
    // The record of the freed block covered three pages and only the first is mapped again. The
    // answer must therefore change for that page and stay negative for the next one.
    EXPECT_TRUE(PtrOk(again, 8));
    EXPECT_FALSE(PtrOk(static_cast<char *>(p) + kPage, 1)) << "the rest is still unmapped";
    munmap(again, kPage);
}

TEST(DosAllocMem, UncommittedAndRejectedRequests)
{
    PVOID p = nullptr;
    ASSERT_EQ(DosAllocMem(&p, 10, PAG_READ | PAG_WRITE), NO_ERROR);
    ULONG cb = 0, flags = 0;
    ASSERT_EQ(DosQueryMem(p, &cb, &flags), NO_ERROR);
    EXPECT_EQ(flags & PAG_COMMIT, 0u) << "reserved only";
    EXPECT_FALSE(PtrOk(p, 1));
    EXPECT_EQ(DosFreeMem(p), NO_ERROR);

    // What GetMem asks for: execute is reported, the block is writable.
    ASSERT_EQ(DosAllocMem(&p, 10, PAG_COMMIT | PAG_EXECUTE | PAG_WRITE | PAG_READ), NO_ERROR);
    ASSERT_EQ(DosQueryMem(p, &cb, &flags), NO_ERROR);
    // All the bits of the fPERM mask must come back, so execute is reported along with read and
    // write.
    EXPECT_EQ(flags & fPERM, fPERM);
    // Writing the last byte that was asked for proves the access itself; without write permission
    // the program would fault here.
    static_cast<char *>(p)[9] = 1;
    EXPECT_EQ(DosFreeMem(p), NO_ERROR);

    struct Case { ULONG cb, flags; };
    // The rejected requests are a size of 0, a commit that names no access right, and a readable
    // request carrying the extra bit 0x80000.
    for (Case c : {Case{0, PAG_COMMIT | PAG_READ}, Case{10, PAG_COMMIT}, Case{10, PAG_READ | 0x80000}})
        EXPECT_EQ(DosAllocMem(&p, c.cb, c.flags), ERROR_INVALID_PARAMETER) << c.cb << " " << c.flags;
    EXPECT_EQ(DosAllocMem(nullptr, 10, PAG_COMMIT | PAG_READ), ERROR_INVALID_PARAMETER);
    // The address is good here; the missing place for the size alone makes the call fail.
    EXPECT_EQ(DosQueryMem(const_cast<char *>(kStatic), nullptr, &flags), ERROR_INVALID_PARAMETER);
}

TEST(DosQueryMem, UnregisteredMemoryAnswersFromTheMappings)
{
    char stack[64] = {};
    std::unique_ptr<char[]> heap(new char[32]);
    void *unmapped = mmap(nullptr, kPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(unmapped, MAP_FAILED);
    munmap(unmapped, kPage);
    // A page without access is still a mapping. The query therefore succeeds with flags 0, while
    // address 1, where nothing is mapped, gives ERROR_INVALID_ADDRESS. PtrOk refuses both.
    void *noAccess = mmap(nullptr, kPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(noAccess, MAP_FAILED);

    struct Case {
        const char *what;
        const void *p;
        ULONG size;
        bool ok;
    } cases[] = {
        {"stack block", stack, sizeof stack, true},
        {"static block", kStatic, sizeof kStatic, true},
        {"runtime heap", heap.get(), 32, true},
        {"null", nullptr, 1, false},
        {"0x1", reinterpret_cast<void *>(1), 1, false},
        {"unmapped page", unmapped, 1, false},
        {"mapped without access", noAccess, 1, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PtrOk(c.p, c.size), c.ok) << c.what;

    ULONG cb = 0, flags = 0;
    EXPECT_EQ(DosQueryMem(reinterpret_cast<void *>(1), &cb, &flags), ERROR_INVALID_ADDRESS);
    ASSERT_EQ(DosQueryMem(const_cast<char *>(kStatic), &cb, &flags), NO_ERROR);
    EXPECT_EQ(flags & PAG_WRITE, 0u) << "static constant data is read-only";
    EXPECT_EQ(flags & PAG_BASE, 0u);
    ASSERT_EQ(DosQueryMem(noAccess, &cb, &flags), NO_ERROR);
    EXPECT_EQ(flags, 0u) << "reserved, not committed";
    // Only a multiple of the page size is required, since the kernel may join neighbouring
    // mappings with equal rights and the size can then exceed one page.
    EXPECT_EQ(cb % kPage, 0u);
    munmap(noAccess, kPage);
}

TEST(Registry, FreedHeapRecordStaysDeadUntilRegisteredAgain)
{
    std::vector<char> heapRecord(200);
    char *rec = heapRecord.data();
    // The vector owns the memory throughout and the registry only notes the range. Of its 200
    // bytes 120 are registered, so the last 80 stay ordinary heap for the check further down. At
    // offset 100 there are 20 bytes left, so 20 passes and 21 fails.
    pm::mem::Register(rec, 120, PAG_COMMIT | PAG_READ | PAG_WRITE);
    EXPECT_TRUE(PtrOk(rec, 120));
    EXPECT_TRUE(PtrOk(rec + 100, 20));
    EXPECT_FALSE(PtrOk(rec + 100, 21));
    EXPECT_EQ(DosFreeMem(rec), ERROR_INVALID_ADDRESS) << "the container frees its own records";

    // Only the exact start of a live block unregisters it. The failed call at rec + 1 leaves the
    // block alive, as the success on the next line shows, and a second call for the same start
    // fails.
    EXPECT_FALSE(pm::mem::Unregister(rec + 1));
    ASSERT_TRUE(pm::mem::Unregister(rec));
    EXPECT_FALSE(pm::mem::Unregister(rec));
    // The memory is still the vector's, readable and mapped: only the tombstone says dead.
    EXPECT_FALSE(PtrOk(rec, 4));
    EXPECT_FALSE(PtrOk(rec + 60, 4));
    EXPECT_TRUE(PtrOk(rec + 120, 4)) << "past the freed range is ordinary heap again";

    // A new record that overlaps the tombstone revives exactly its own range.
    pm::mem::Register(rec + 40, 40, PAG_COMMIT | PAG_READ | PAG_WRITE);
    EXPECT_TRUE(PtrOk(rec + 40, 40));
    // The new record covers offsets 40 to 79, so offset 0 is outside it. It is readable again
    // because the old dead range from 0 to 119 was dropped entirely, not cut down to the parts
    // left over.
    EXPECT_TRUE(PtrOk(rec, 4)) << "the overlapped tombstone is gone as a whole";
    // An address inside a block finds the whole block, so base is the start at offset 40 and not
    // the address asked about.
    auto b = pm::mem::Lookup(rec + 50);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->base, reinterpret_cast<std::uintptr_t>(rec + 40));
    EXPECT_TRUE(b->alive);
    pm::mem::Unregister(rec + 40);
}

/* A row of blocks entered at once answers like blocks entered one by one. */
TEST(Registry, RowOfBlocksLivesAndDiesBlockByBlock)
{
    // Blocks of 40 bytes every 64 bytes start at offsets 0, 64, 128 and 192, with gaps of 24 bytes
    // between them that belong to no block.
    constexpr std::size_t kStride = 64, kSize = 40;
    std::vector<char> memory(4 * kStride);
    char *row = memory.data();
    pm::mem::RegisterRow(row, kSize, kStride, 4, PAG_COMMIT | PAG_READ | PAG_WRITE);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(PtrOk(row + i * kStride, kSize)) << i;
        // The byte after each block is still the vector's memory, so a size of 41 can only fail
        // because of the registered block size.
        EXPECT_FALSE(PtrOk(row + i * kStride, kSize + 1)) << i;
        auto b = pm::mem::Lookup(row + i * kStride + 10);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->base, reinterpret_cast<std::uintptr_t>(row + i * kStride));
        EXPECT_EQ(b->size, kSize);
    }
    EXPECT_FALSE(pm::mem::Lookup(row + kSize)) << "between two blocks: none of them";
    EXPECT_EQ(DosFreeMem(row), ERROR_INVALID_ADDRESS) << "the container frees its own records";

    EXPECT_FALSE(pm::mem::Unregister(row + kStride + 8)) << "not a block's start";
    ASSERT_TRUE(pm::mem::Unregister(row + kStride));
    EXPECT_FALSE(pm::mem::Unregister(row + kStride)) << "dead already";
    EXPECT_FALSE(PtrOk(row + kStride, 4));
    EXPECT_FALSE(PtrOk(row + kStride + 20, 4));
    for (int i : {0, 2, 3})
        EXPECT_TRUE(PtrOk(row + i * kStride, kSize)) << i;

    /* Memory handed out again over a part of the row replaces the whole row. */
    pm::mem::Register(row + 2 * kStride, 8, PAG_COMMIT | PAG_READ | PAG_WRITE);
    // The 8 bytes registered at offset 128 end the row, so offset 192 must no longer be reported
    // as the start of its fourth block. Finding no block or a different one are both accepted.
    auto b = pm::mem::Lookup(row + 3 * kStride);
    EXPECT_FALSE(b && b->base == reinterpret_cast<std::uintptr_t>(row + 3 * kStride));
    pm::mem::Unregister(row + 2 * kStride);
}

TEST(DosAllocSharedMem, GiveGetAndFree)
{
    PVOID p = nullptr;
    const ULONG flags = PAG_COMMIT | OBJ_GIVEABLE | PAG_READ | PAG_WRITE;
    ASSERT_EQ(DosAllocSharedMem(&p, nullptr, 13, flags), NO_ERROR);
    ULONG cb = 0, f = 0;
    ASSERT_EQ(DosQueryMem(p, &cb, &f), NO_ERROR);
    EXPECT_EQ(cb, 13u) << "a trace line's block is exactly its size";
    EXPECT_EQ(f, PAG_COMMIT | PAG_READ | PAG_WRITE | PAG_SHARED | PAG_BASE);
    // The literal's own terminator supplies the last of the 13 zero bytes compared. A new shared
    // block starts out zeroed.
    EXPECT_EQ(std::memcmp(p, "\0\0\0\0\0\0\0\0\0\0\0\0", 13), 0);

    // The parent serves as a process other than this one that exists while the test runs.
    EXPECT_EQ(DosGiveSharedMem(p, static_cast<PID>(getppid()), PAG_READ), NO_ERROR);
    EXPECT_EQ(DosGiveSharedMem(p, 0, PAG_READ), ERROR_INVALID_PROCID);
    // Far above the process ids Linux hands out, so it names no process; 0 is refused in the same
    // way.
    EXPECT_EQ(DosGiveSharedMem(p, 0x7FFFFFF0u, PAG_READ), ERROR_INVALID_PROCID);
    // PAG_COMMIT is a state and not an access right, so it is a bad parameter although both the
    // block and the process are valid.
    EXPECT_EQ(DosGiveSharedMem(p, static_cast<PID>(getpid()), PAG_COMMIT), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosGiveSharedMem(static_cast<char *>(p) + 1, static_cast<PID>(getpid()), PAG_READ),
              ERROR_INVALID_ADDRESS);
    EXPECT_EQ(DosGetSharedMem(p, PAG_READ), ERROR_ACCESS_DENIED) << "not allocated gettable";

    ASSERT_EQ(DosFreeMem(p), NO_ERROR);
    ASSERT_EQ(DosQueryMem(p, &cb, &f), NO_ERROR);
    EXPECT_EQ(f, PAG_FREE);
    EXPECT_EQ(DosGiveSharedMem(p, static_cast<PID>(getppid()), PAG_READ), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(DosFreeMem(p), ERROR_INVALID_ADDRESS);

    PVOID priv = nullptr;
    ASSERT_EQ(DosAllocMem(&priv, 10, PAG_COMMIT | PAG_READ), NO_ERROR);
    EXPECT_EQ(DosGiveSharedMem(priv, static_cast<PID>(getppid()), PAG_READ), ERROR_INVALID_ADDRESS)
        << "private memory cannot be given";
    DosFreeMem(priv);

    ASSERT_EQ(DosAllocSharedMem(&p, nullptr, 10, PAG_COMMIT | OBJ_GETTABLE | PAG_READ), NO_ERROR);
    // The mirror image of the first block: allocated gettable but not giveable, it refuses to be
    // given and lets itself be got.
    EXPECT_EQ(DosGiveSharedMem(p, static_cast<PID>(getppid()), PAG_READ), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosGetSharedMem(p, PAG_READ), NO_ERROR);
    DosFreeMem(p);

    // The flags are those that worked above, so the name alone makes the request unsupported.
    EXPECT_EQ(DosAllocSharedMem(&p, "\\SHAREMEM\\X", 10, flags), ERROR_NOT_SUPPORTED);
    ASSERT_EQ(DosAllocSharedMem(&p, nullptr, 10, OBJ_GIVEABLE | PAG_READ), NO_ERROR);
    ASSERT_EQ(DosQueryMem(p, &cb, &f), NO_ERROR);
    EXPECT_EQ(f & (PAG_COMMIT | PAG_SHARED), PAG_SHARED) << "uncommitted shared block";
    DosFreeMem(p);
}

/* Allocating, testing and freeing from several threads at once: every thread must always
 * see its own live blocks as live and its freed ones as dead. */
TEST(Registry, ConcurrentUse)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // The lambda takes t by value, because the loop changes it while the threads start; failures
    // is shared by reference and therefore atomic.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread registers and unregisters the same address 2000 times, so from the
            // second round on Register has to replace the dead record left by the round before.
            std::vector<char> rec(64);
            for (int i = 0; i < 2000; ++i) {
                PVOID p = nullptr;
                // Neighbouring threads start with different kinds, and each switches on every
                // round, so private and shared allocation run against each other.
                APIRET rc = (i + t) % 2
                                ? DosAllocSharedMem(&p, nullptr, 40, PAG_COMMIT | OBJ_GIVEABLE | PAG_WRITE)
                                : DosAllocMem(&p, 40, PAG_COMMIT | PAG_WRITE);
                pm::mem::Register(rec.data(), rec.size(), PAG_COMMIT | PAG_WRITE);
                if (rc != NO_ERROR || !PtrOk(p, 40) || !PtrOk(rec.data(), 64))
                    ++failures;
                pm::mem::Unregister(rec.data());
                // Only rec is asked about after its release. The address in p may by now belong to
                // another thread's new block, while rec's memory stays with this thread.
                if (DosFreeMem(p) != NO_ERROR || PtrOk(rec.data(), 1))
                    ++failures;
            }
        });
    // The threads use failures by reference, so all must have ended before it is read, and a
    // std::thread destroyed without a join would terminate the program.
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
