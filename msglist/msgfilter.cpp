/* The display filter of the message list, which also numbers the entries it shows.
 *
 * The filter runs inside the container's filter pass, on whichever thread asked for it (the
 * background worker, a fill), so the number of shown entries and each entry's visible
 * number are counted atomically; an entry that keeps its state keeps its number. */
#include <atomic>

#include "app/globals.h"
#include "msglist/MainMessageList.h"

BOOL EXPENTRY pfnFilter(PRECORDCORE p, PVOID pp)
{
    PMSGRECORD pMsg = (PMSGRECORD)p;
    const BYTE fbShow = std::atomic_ref<BYTE>(Settings.MsgShow).load(std::memory_order_relaxed);
    const BOOL fDeleted = (pMsg->xmsg.xflags & XF_DELETED) != 0;
    const BOOL fRead = !fDeleted && pMsg->xmsg.Extra3 != 0;
    const BOOL fUnread = !fDeleted && !fRead;
    BOOL fShown;
    std::atomic_ref<ULONG> vnum(pMsg->vnum);
    std::atomic_ref<ULONG> cShown(AngezeigteNachrichten);

    (VOID)pp;
    if ((fbShow & MSGSHOW_ALL) == 0)
        fShown = TRUE;
    else
        fShown = (fUnread && (fbShow & MSGSHOW_UNREAD)) || (fRead && (fbShow & MSGSHOW_READ))
                 || (fDeleted && (fbShow & MSGSHOW_DELETED));

    if (fShown && vnum.load(std::memory_order_relaxed) == 0) {
        vnum.store(cShown.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    } else if (!fShown && vnum.load(std::memory_order_relaxed) != 0) {
        vnum.store(0, std::memory_order_relaxed);
        ULONG c = cShown.load(std::memory_order_relaxed);
        while (c != 0 && !cShown.compare_exchange_weak(c, c - 1, std::memory_order_relaxed))
            ;
    }
    return fShown;
}
