/* The order of the area list.
 *
 * Texts compare with the BBS's own case rule (only a-z fold to upper case), never with the
 * locale's: the names and descriptions are code page 850, and a locale would fold and order
 * their other bytes differently from machine to machine. Counters compare as unsigned
 * 32-bit numbers; the result is only ever -1, 0 or 1, since a difference of two counters
 * does not fit into the SHORT the container asks for. */
#include "arealist/MainAreaList.h"

#include "app/globals.h"

static UCHAR FoldAreaChar(UCHAR c)
{
    return (c >= 'a' && c <= 'z') ? (UCHAR)(c - ('a' - 'A')) : c;
}

/* A missing text orders like an empty one. */
static SHORT CompareAreaText(PCSZ psz1, PCSZ psz2)
{
    const UCHAR *p1 = (const UCHAR *)(psz1 != NULL ? psz1 : "");
    const UCHAR *p2 = (const UCHAR *)(psz2 != NULL ? psz2 : "");

    for (;; p1++, p2++) {
        UCHAR c1 = FoldAreaChar(*p1), c2 = FoldAreaChar(*p2);
        if (c1 != c2)
            return c1 < c2 ? -1 : 1;
        if (c1 == '\0')
            return 0;
    }
}

static SHORT CompareAreaNumber(ULONG ul1, ULONG ul2)
{
    return ul1 < ul2 ? -1 : ul1 > ul2 ? 1 : 0;
}

SHORT EXPENTRY pfnAreaSort(PRECORDCORE p1, PRECORDCORE p2, PVOID pp)
{
    PUSERRECORD pRec1 = (PUSERRECORD)p1;
    PUSERRECORD pRec2 = (PUSERRECORD)p2;

    (VOID)pp;
    switch (Settings.AreaSort) {
    case AREASORT_NAME:
        return CompareAreaText(pRec1->areadef.Name, pRec2->areadef.Name);
    case AREASORT_DESCRIPTION:
        return CompareAreaText(pRec1->areadef.Description, pRec2->areadef.Description);
    case AREASORT_NEW:
        /* Most new messages first. */
        return CompareAreaNumber(QueryAreaNew(pRec2), QueryAreaNew(pRec1));
    case AREASORT_NUMBER:
        return CompareAreaNumber(pRec1->areadef.Number, pRec2->areadef.Number);
    default:
        return CompareAreaNumber(pRec1->num, pRec2->num);
    }
}
