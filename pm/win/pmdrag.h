/* Direct manipulation: files dragged from the desktop's file manager and dropped on a window.
 *
 * While a drag passes over a window that takes drops (an entry field), the window's procedure
 * chain gets DM_DRAGOVER with mp1 the PDRAGINFO and mp2 MPFROM2SHORT(x, y), the pointer on the
 * desktop from the bottom left. It answers MRFROM2SHORT(indicator, operation):
 *
 *   DOR_DROP        the drop is taken with `operation` (DO_COPY, DO_MOVE, DO_LINK, or
 *                   DO_DEFAULT for what the user asked for)
 *   DOR_NODROP      not here, not now; asked again as the pointer moves
 *   DOR_NODROPOP    not with this operation; asked again
 *   DOR_NEVERDROP   never during this drag: the window is not asked again until the drag
 *                   leaves it and comes back
 *
 * An answer of 0 (the default window procedure's) is DOR_NODROP. When the user lets go over
 * the window and its last answer was DOR_DROP, DM_DROP follows (mp1 the PDRAGINFO, mp2 0).
 *
 * Each dragged object is a DRAGITEM. A local file offers the rendering mechanism "DRM_OS2FILE"
 * (test it with DrgVerifyRMF); its container name is its directory with the trailing
 * separator, its source name the file's own name, both in code page 850 and shorter than
 * CCHMAXPATH. Anything else (a remote address, a dragged text, a name code page 850 cannot
 * hold) offers another mechanism and no names.
 *
 * The DRAGINFO and its string handles are the layer's: valid while DM_DRAGOVER or DM_DROP
 * is being processed, released when the message returns. DrgAccessDraginfo, DrgFreeDraginfo
 * and DrgDeleteDraginfoStrHandles are accepted as the system calls them around that.
 */
#ifndef PM_WIN_PMDRAG_H
#define PM_WIN_PMDRAG_H

#include "pm/win/pmwin.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef LHANDLE HSTR, *PHSTR;

/* Messages. */
#define DM_DRAGOVER 0x032E
#define DM_DROP     0x032F

/* Answers of DM_DRAGOVER (SHORT1 of the result). */
#define DOR_NODROP    0x0000
#define DOR_DROP      0x0001
#define DOR_NODROPOP  0x0002
#define DOR_NEVERDROP 0x0003

/* Operations (DRAGINFO.usOperation, SHORT2 of the DM_DRAGOVER answer). */
#define DO_DEFAULT 0xBFFE
#define DO_UNKNOWN 0xBFFF
#define DO_COPY    0x0010
#define DO_MOVE    0x0020
#define DO_LINK    0x0018

/* Operations an item allows (DRAGITEM.fsSupportedOps). */
#define DO_COPYABLE 0x0001
#define DO_MOVEABLE 0x0002
#define DO_LINKABLE 0x0004

typedef struct _DRAGITEM {
    HWND hwndItem;          /* the source's window for the item (0: another program) */
    ULONG ulItemID;         /* the item's number in the drag, from 0 */
    HSTR hstrType;          /* "DRT_UNKNOWN", or the type the source gives */
    HSTR hstrRMF;           /* rendering mechanisms and formats, "<DRM_OS2FILE,DRF_UNKNOWN>" */
    HSTR hstrContainerName; /* a file's directory, with the trailing separator */
    HSTR hstrSourceName;    /* a file's name */
    HSTR hstrTargetName;    /* the name suggested for the copy: the source name */
    SHORT cxOffset;
    SHORT cyOffset;
    USHORT fsControl;
    USHORT fsSupportedOps;  /* DO_COPYABLE ... */
} DRAGITEM, *PDRAGITEM;

typedef struct _DRAGINFO {
    ULONG cbDraginfo;   /* bytes of the DRAGINFO with its items */
    USHORT cbDragitem;  /* bytes of one DRAGITEM */
    USHORT usOperation; /* what the user asks for: DO_DEFAULT, DO_COPY ... */
    HWND hwndSource;    /* 0: another program */
    SHORT xDrop;        /* the pointer on the desktop, from the bottom left */
    SHORT yDrop;
    USHORT cditem;      /* number of items */
    USHORT usReserved;
} DRAGINFO, *PDRAGINFO;

/* TRUE for a DRAGINFO the layer handed out and has not released. */
BOOL APIENTRY DrgAccessDraginfo(PDRAGINFO pdinfo);
/* TRUE for such a DRAGINFO; the layer releases it when the message returns. */
BOOL APIENTRY DrgFreeDraginfo(PDRAGINFO pdinfo);
/* The number of items, 0 for an unknown DRAGINFO. */
ULONG APIENTRY DrgQueryDragitemCount(PDRAGINFO pdinfo);
/* Item i (from 0), or NULL past the last one or for an unknown DRAGINFO. */
PDRAGITEM APIENTRY DrgQueryDragitemPtr(PDRAGINFO pdinfo, ULONG i);

/* A string handle for a copy of psz; 0 for NULL. Deleted with DrgDeleteStrHandle. */
HSTR APIENTRY DrgAddStrHandle(PCSZ psz);
BOOL APIENTRY DrgDeleteStrHandle(HSTR hstr);
/* Deletes the string handles of every item of the DRAGINFO. */
BOOL APIENTRY DrgDeleteDraginfoStrHandles(PDRAGINFO pdinfo);
/* Copies the string into pBuffer (at most cbBuffer - 1 bytes, always ended with a zero when
 * cbBuffer > 0) and answers the bytes copied; 0 and an empty buffer for an unknown handle. */
ULONG APIENTRY DrgQueryStrName(HSTR hstr, ULONG cbBuffer, PSZ pBuffer);
/* The string's length without the zero, 0 for an unknown handle. */
ULONG APIENTRY DrgQueryStrNameLen(HSTR hstr);

/* TRUE when the item offers the rendering mechanism pszMech with the format pszFmt; a NULL
 * mechanism or format stands for any. Both forms of the item's list are understood:
 * "<mech,fmt>,<mech,fmt>" and "(mech,mech)x(fmt,fmt)". */
BOOL APIENTRY DrgVerifyRMF(PDRAGITEM pditem, PCSZ pszMech, PCSZ pszFmt);

#ifdef __cplusplus
}
#endif

#endif /* PM_WIN_PMDRAG_H */
