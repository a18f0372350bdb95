/* The BBS directory while the program runs (see syspath.h).
 *
 * A sequence count guards SystemPath: a writer makes it odd before it changes the bytes and
 * even again afterwards, and a reader keeps a copy only when the count was even and the same
 * before and after it copied. Every byte is read and written as an atomic of its own, so a
 * reader that overlaps a change sees stale bytes at worst and throws them away. Writers are
 * kept one at a time by the odd count itself. */
#include <atomic>
#include <string.h>

#include "pm/os2.h"
#include "app/syspath.h"

static std::atomic<ULONG> ulPathSeq{0};

static CHAR LoadPathByte(ULONG i)
{
    return std::atomic_ref<CHAR>(SystemPath[i]).load(std::memory_order_relaxed);
}

static VOID StorePathByte(ULONG i, CHAR ch)
{
    std::atomic_ref<CHAR>(SystemPath[i]).store(ch, std::memory_order_relaxed);
}

ULONG QuerySystemPath(PSZ pszBuf, ULONG cbBuf)
{
    ULONG seq, cch;

    if (pszBuf == NULL || cbBuf == 0)
        return 0;
    for (;;) {
        seq = ulPathSeq.load(std::memory_order_acquire);
        if (seq & 1) {
            DosSleep(0);
            continue;
        }
        for (cch = 0; cch < CCHMAXPATH_SYSTEM - 1 && cch < cbBuf; cch++) {
            pszBuf[cch] = LoadPathByte(cch);
            if (pszBuf[cch] == '\0')
                break;
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (ulPathSeq.load(std::memory_order_relaxed) == seq)
            break;
    }
    if (cch >= cbBuf) {
        pszBuf[0] = '\0';
        return 0;
    }
    pszBuf[cch] = '\0';
    return cch;
}

BOOL SetSystemPath(PCSZ pszPath)
{
    size_t cch;
    ULONG seq, i;

    if (pszPath == NULL)
        return FALSE;
    cch = strlen(pszPath);
    if (cch >= CCHMAXPATH_SYSTEM)
        return FALSE;
    seq = ulPathSeq.load(std::memory_order_relaxed);
    for (;;) {
        if (!(seq & 1) && ulPathSeq.compare_exchange_weak(seq, seq + 1, std::memory_order_acquire,
                                                          std::memory_order_relaxed))
            break;
        if (seq & 1) {
            DosSleep(0);
            seq = ulPathSeq.load(std::memory_order_relaxed);
        }
    }
    std::atomic_thread_fence(std::memory_order_release);
    /* Every byte behind the path is zero, as start-up leaves the array. */
    for (i = 0; i < CCHMAXPATH_SYSTEM; i++)
        StorePathByte(i, i < cch ? pszPath[i] : '\0');
    ulPathSeq.store(seq + 2, std::memory_order_release);
    return TRUE;
}
