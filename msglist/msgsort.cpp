/* The order of the message list.
 *
 * Texts compare as stricmp compares them, each letter A-Z taken as its lower-case letter
 * and every other byte as it is, never by the locale: the texts are code page 850, and a
 * locale would fold and order their other bytes differently from machine to machine. A
 * date is the CDATE taken as one number (year, month, day from the high end), so the
 * two-digit years the BBS writes order 00 before 99. Numbers give only -1, 0 or 1: their
 * difference does not fit the SHORT the container asks for. Equal keys are equal; the
 * container keeps their order. */
#include <atomic>

#include "app/globals.h"
#include "msglist/MainMessageList.h"

static UCHAR FoldMsgChar(UCHAR c)
{
    return (c >= 'A' && c <= 'Z') ? (UCHAR)(c + ('a' - 'A')) : c;
}

static SHORT CompareMsgText(PCSZ psz1, PCSZ psz2)
{
    const UCHAR *p1 = (const UCHAR *)(psz1 != NULL ? psz1 : "");
    const UCHAR *p2 = (const UCHAR *)(psz2 != NULL ? psz2 : "");

    for (;; p1++, p2++) {
        UCHAR c1 = FoldMsgChar(*p1), c2 = FoldMsgChar(*p2);
        if (c1 != c2)
            return c1 < c2 ? -1 : 1;
        if (c1 == '\0')
            return 0;
    }
}

static SHORT CompareMsgNumber(ULONG ul1, ULONG ul2)
{
    return ul1 < ul2 ? -1 : ul1 > ul2 ? 1 : 0;
}

static ULONG DateKey(const CDATE *pd)
{
    return (ULONG)pd->day + 256u * pd->month + 65536u * pd->year;
}

static SHORT CompareMsgDate(PMSGRECORD p1, PMSGRECORD p2)
{
    SHORT s = CompareMsgNumber(DateKey(&p1->cdate), DateKey(&p2->cdate));

    if (s == 0)
        s = CompareMsgNumber(p1->ctime.hours, p2->ctime.hours);
    if (s == 0)
        s = CompareMsgNumber(p1->ctime.minutes, p2->ctime.minutes);
    if (s == 0)
        s = CompareMsgNumber(p1->ctime.seconds, p2->ctime.seconds);
    return s;
}

SHORT EXPENTRY pfnCompare(PRECORDCORE p1, PRECORDCORE p2, PVOID pp)
{
    PMSGRECORD pMsg1 = (PMSGRECORD)p1;
    PMSGRECORD pMsg2 = (PMSGRECORD)p2;

    (VOID)pp;
    switch (std::atomic_ref<BYTE>(Settings.MsgSort).load(std::memory_order_relaxed)) {
    case MSGSORT_TO:
        return CompareMsgText(pMsg1->to, pMsg2->to);
    case MSGSORT_FROM:
        return CompareMsgText(pMsg1->from, pMsg2->from);
    case MSGSORT_SUBJECT:
        return CompareMsgText(pMsg1->recordCore.pszIcon, pMsg2->recordCore.pszIcon);
    case MSGSORT_VNUM:
        return CompareMsgNumber(std::atomic_ref<ULONG>(pMsg1->vnum).load(std::memory_order_relaxed),
                                std::atomic_ref<ULONG>(pMsg2->vnum).load(std::memory_order_relaxed));
    case MSGSORT_DATE:
        return CompareMsgDate(pMsg1, pMsg2);
    default:
        return CompareMsgNumber(pMsg1->num, pMsg2->num);
    }
}
