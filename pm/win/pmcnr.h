/* The container control: records, details columns, container information, emphasis,
 * filtering and sorting.
 *
 * Records the system puts into a container start with a MINIRECORDCORE and carry their own
 * fields behind it. The container hands them out (CM_ALLOCRECORD) and owns them; its state
 * (records in item order, their attribute bits, the details columns, the container
 * information) lives in the layer under the container's own lock, and every CM_* message is
 * executed on the thread that sends it, so a worker can fill, filter, sort and walk a big
 * list without a thread hop per record. Notifications raised while a message executes
 * (CN_EMPHASIS) are sent to the owner before the message returns; those caused by the user
 * are posted.
 *
 * Records and columns: the same record may be inserted into more than one container; it is
 * freed (CMA_FREE, CM_FREERECORD) once no container holds it any more. A freed record fails
 * the pointer test at once. Records have no children here: pRecordParent must be null.
 *
 * Callbacks (sort and filter functions) run on the sending thread with the container locked:
 * they may query the container (CM_QUERYRECORD, ...) but not change it, and must not wait for
 * other threads.
 *
 * Message numbers and flag values are this platform's own.
 */
#ifndef PM_WIN_PMCNR_H
#define PM_WIN_PMCNR_H
#include "pm/os2def.h"
#include "pm/win/pmwin.h"
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif

#ifndef HPOINTER_DEFINED
#define HPOINTER_DEFINED
typedef LHANDLE HPOINTER, *PHPOINTER;
#endif

#ifndef HBITMAP_DEFINED
#define HBITMAP_DEFINED
typedef LHANDLE HBITMAP, *PHBITMAP;
#endif

#ifndef SIZEL_DEFINED
#define SIZEL_DEFINED
typedef struct _SIZEL {
    LONG cx;
    LONG cy;
} SIZEL, *PSIZEL;
#endif

typedef struct _MINIRECORDCORE {
    ULONG cb;                                   /* size of the record core itself       */
    ULONG flRecordAttr;                         /* CRA_* state of the entry             */
    POINTL ptlIcon;                             /* position in the icon view            */
    struct _MINIRECORDCORE *preccNextRecord;    /* next record of an allocated chain    */
    PSZ pszIcon;                                /* text shown with the icon             */
    HPOINTER hptrIcon;                          /* icon                                 */
} MINIRECORDCORE, *PMINIRECORDCORE;

/* Containers here hold mini record cores only; the full record core's name designates the
 * same header, so callbacks and messages written for either read the same fields. */
typedef MINIRECORDCORE RECORDCORE;
typedef PMINIRECORDCORE PRECORDCORE;

/* A date and a time as a details view column shows them (CFA_DATE, CFA_TIME). */
typedef struct _CDATE {
    UCHAR day;
    UCHAR month;
    USHORT year;
} CDATE, *PCDATE;

typedef struct _CTIME {
    UCHAR hours;
    UCHAR minutes;
    UCHAR seconds;
    UCHAR ucReserved;
} CTIME, *PCTIME;

/* Byte offset of a field in a record, for FIELDINFO.offStruct. */
#define FIELDOFFSET(type, field) ((ULONG)offsetof(type, field))

/* ---- callbacks ------------------------------------------------------------------------ */

/* Negative when p1 comes first, 0 when equal (the sort is stable), positive otherwise. */
typedef SHORT (EXPENTRY *PFNCNRSORT)(PMINIRECORDCORE p1, PMINIRECORDCORE p2, PVOID pStorage);
/* TRUE when the record is to be shown. */
typedef BOOL (EXPENTRY *PFNCNRFILTER)(PMINIRECORDCORE p, PVOID pStorage);

/* ---- styles (the resource scripts know the same values) ------------------------------- */

#define CCS_EXTENDSEL      0x0001u
#define CCS_MULTIPLESEL    0x0002u
#define CCS_SINGLESEL      0x0004u /* also the selection mode when none is given */
#define CCS_AUTOPOSITION   0x0008u
#define CCS_VERIFYPOINTERS 0x0010u
#define CCS_READONLY       0x0020u
#define CCS_MINIRECORDCORE 0x0040u

/* ---- messages ------------------------------------------------------------------------- */

#define CM_ALLOCRECORD               0x0330 /* mp1 ULONG extra bytes, mp2 ULONG count        */
#define CM_FREERECORD                0x0331 /* mp1 PRECORDCORE array, mp2 USHORT count       */
#define CM_INSERTRECORD              0x0332 /* mp1 first record, mp2 PRECORDINSERT           */
#define CM_REMOVERECORD              0x0333 /* mp1 array, mp2 (count 0 = all, CMA_FREE...)   */
#define CM_QUERYRECORD               0x0334 /* mp1 record, mp2 (CMA_FIRST..., CMA_ITEMORDER) */
#define CM_QUERYRECORDEMPHASIS       0x0335 /* mp1 record or CMA_FIRST, mp2 USHORT CRA_*     */
#define CM_SETRECORDEMPHASIS         0x0336 /* mp1 record or 0, mp2 (fOn, CRA_*)             */
#define CM_INVALIDATERECORD          0x0337 /* mp1 array or 0, mp2 (count 0 = all, CMA_*)    */
#define CM_SORTRECORD                0x0338 /* mp1 PFNCNRSORT, mp2 storage                   */
#define CM_FILTER                    0x0339 /* mp1 PFNCNRFILTER or 0, mp2 storage            */
#define CM_QUERYCNRINFO              0x033A /* mp1 PCNRINFO, mp2 USHORT size; answers bytes  */
#define CM_SETCNRINFO                0x033B /* mp1 PCNRINFO, mp2 ULONG CMA_* fields          */
#define CM_ALLOCDETAILFIELDINFO      0x033C /* mp1 USHORT count                              */
#define CM_FREEDETAILFIELDINFO       0x033D /* mp1 PFIELDINFO array, mp2 USHORT count        */
#define CM_INSERTDETAILFIELDINFO     0x033E /* mp1 first field info, mp2 PFIELDINFOINSERT    */
#define CM_REMOVEDETAILFIELDINFO     0x033F /* mp1 array, mp2 (count 0 = all, CMA_FREE...)   */
#define CM_QUERYDETAILFIELDINFO      0x0340 /* mp1 field info, mp2 USHORT CMA_FIRST...       */
#define CM_INVALIDATEDETAILFIELDINFO 0x0341
#define CM_QUERYRECORDRECT           0x0342 /* mp1 PRECTL, mp2 PQUERYRECORDRECT              */
#define CM_QUERYVIEWPORTRECT         0x0343 /* mp1 PRECTL, mp2 (CMA_WINDOW..., fRightSplit)  */
#define CM_SCROLLWINDOW              0x0344 /* mp1 USHORT CMA_VERTICAL..., mp2 LONG pixels   */
#define CM_QUERYRECORDFROMRECT       0x0345 /* mp1 record or CMA_FIRST, mp2 PQUERYRECFROMRECT */
#define CM_FIRST_MESSAGE             CM_ALLOCRECORD
#define CM_LAST_MESSAGE              CM_QUERYRECORDFROMRECT

/* Notification codes of WM_CONTROL from a container (high word of mp1). */
#define CN_EMPHASIS    1 /* mp2 PNOTIFYRECORDEMPHASIS                                      */
#define CN_ENTER       2 /* mp2 PNOTIFYRECORDENTER (Enter key or double click)             */
#define CN_CONTEXTMENU 3 /* mp2 the record under the pointer, or 0                         */

/* ---- CMA_* values by use -------------------------------------------------------------- */

/* Positions and walks: RECORDINSERT.pRecordOrder, FIELDINFOINSERT.pFieldInfoOrder, the
 * command of CM_QUERYRECORD / CM_QUERYDETAILFIELDINFO, the start of the emphasis and
 * rectangle searches. Small numbers, never a record's address. */
#define CMA_FIRST      0x0010
#define CMA_LAST       0x0020
#define CMA_END        0x0040
#define CMA_PREV       0x0080
#define CMA_NEXT       0x0100
#define CMA_PARENT     0x0001
#define CMA_FIRSTCHILD 0x0002
#define CMA_LASTCHILD  0x0004

/* Search order (CM_QUERYRECORD, CM_QUERYRECORDFROMRECT). */
#define CMA_ITEMORDER  0x0001
#define CMA_ZORDER     0x0002

/* RECORDINSERT.zOrder */
#define CMA_TOP        0x0001
#define CMA_BOTTOM     0x0002

/* Removal (CM_REMOVERECORD, CM_REMOVEDETAILFIELDINFO). */
#define CMA_FREE       0x0001
#define CMA_INVALIDATE 0x0002

/* CM_INVALIDATERECORD */
#define CMA_ERASE        0x0010
#define CMA_REPOSITION   0x0020
#define CMA_NOREPOSITION 0x0040
#define CMA_TEXTCHANGED  0x0080

/* CM_QUERYRECORDRECT extent, CM_QUERYRECORDFROMRECT match. */
#define CMA_ICON     0x0100
#define CMA_TEXT     0x0200
#define CMA_PARTIAL  0x0400
#define CMA_COMPLETE 0x0800

/* CM_SCROLLWINDOW */
#define CMA_VERTICAL   0x0001
#define CMA_HORIZONTAL 0x0002

/* CM_QUERYVIEWPORTRECT */
#define CMA_WORKSPACE 0x0000
#define CMA_WINDOW    0x0001

/* CM_SETCNRINFO: the fields to apply. */
#define CMA_PSORTRECORD        0x00000001u
#define CMA_PFIELDINFOLAST     0x00000002u
#define CMA_PFIELDINFOOBJECT   0x00000004u
#define CMA_CNRTITLE           0x00000008u
#define CMA_FLWINDOWATTR       0x00000010u
#define CMA_PTLORIGIN          0x00000020u
#define CMA_DELTA              0x00000040u
#define CMA_SLBITMAPORICON     0x00000080u
#define CMA_SLTREEBITMAPORICON 0x00000100u
#define CMA_TREEBITMAP         0x00000200u
#define CMA_TREEICON           0x00000400u
#define CMA_LINESPACING        0x00000800u
#define CMA_CXTREEINDENT       0x00001000u
#define CMA_CXTREELINE         0x00002000u
#define CMA_XVERTSPLITBAR      0x00004000u

/* ---- record attributes ---------------------------------------------------------------- */

#define CRA_SELECTED       0x0001u
#define CRA_TARGET         0x0002u
#define CRA_CURSORED       0x0004u
#define CRA_INUSE          0x0008u
#define CRA_FILTERED       0x0010u
#define CRA_DROPONABLE     0x0020u
#define CRA_RECORDREADONLY 0x0040u
#define CRA_EXPANDED       0x0080u
#define CRA_COLLAPSED      0x0100u
#define CRA_SOURCE         0x4000u

/* ---- views and window attributes (CNRINFO.flWindowAttr) ------------------------------- */

#define CV_TEXT   0x00000001u
#define CV_NAME   0x00000002u
#define CV_ICON   0x00000004u
#define CV_DETAIL 0x00000008u
#define CV_FLOW   0x00000010u
#define CV_MINI   0x00000020u
#define CV_TREE   0x00000040u

#define CA_CONTAINERTITLE    0x00000200u
#define CA_TITLESEPARATOR    0x00000400u
#define CA_TITLELEFT         0x00000800u
#define CA_TITLERIGHT        0x00001000u
#define CA_TITLECENTER       0x00002000u
#define CA_TITLEREADONLY     0x00004000u
#define CA_OWNERDRAW         0x00008000u
#define CA_DRAWBITMAP        0x00010000u
#define CA_DRAWICON          0x00020000u
#define CA_DETAILSVIEWTITLES 0x00040000u
#define CA_TREELINE          0x00080000u

/* ---- details columns (FIELDINFO.flData / flTitle) ------------------------------------- */

#define CFA_LEFT            0x00000001u
#define CFA_RIGHT           0x00000002u
#define CFA_CENTER          0x00000004u
#define CFA_TOP             0x00000008u
#define CFA_VCENTER         0x00000010u
#define CFA_BOTTOM          0x00000020u
#define CFA_INVISIBLE       0x00000040u
#define CFA_BITMAPORICON    0x00000100u
#define CFA_SEPARATOR       0x00000200u
#define CFA_HORZSEPARATOR   0x00000400u
#define CFA_STRING          0x00000800u
#define CFA_OWNER           0x00001000u
#define CFA_DATE            0x00002000u
#define CFA_TIME            0x00004000u
#define CFA_FIREADONLY      0x00008000u
#define CFA_FITITLEREADONLY 0x00010000u
#define CFA_ULONG           0x00020000u

/* ---- structures ----------------------------------------------------------------------- */

typedef struct _RECORDINSERT {
    ULONG cb;                  /* sizeof(RECORDINSERT)                                */
    PRECORDCORE pRecordOrder;  /* CMA_FIRST, CMA_END, or the record to insert after   */
    PRECORDCORE pRecordParent; /* must be null                                        */
    ULONG fInvalidateRecord;
    ULONG zOrder;              /* CMA_TOP, CMA_BOTTOM                                 */
    ULONG cRecordsInsert;      /* records of the chain to insert                      */
} RECORDINSERT, *PRECORDINSERT;

typedef struct _FIELDINFO {
    ULONG cb;                  /* sizeof(FIELDINFO)                                   */
    ULONG flData;              /* CFA_* kind of data, alignment, separators           */
    ULONG flTitle;             /* CFA_* of the title                                  */
    PVOID pTitleData;          /* the title text (or HPOINTER with CFA_BITMAPORICON)  */
    ULONG offStruct;           /* offset of the data in the record                    */
    PVOID pUserData;
    struct _FIELDINFO *pNextFieldInfo;
    ULONG cxWidth;             /* 0: the container's default width                    */
} FIELDINFO, *PFIELDINFO;

typedef struct _FIELDINFOINSERT {
    ULONG cb;                  /* sizeof(FIELDINFOINSERT)                             */
    PFIELDINFO pFieldInfoOrder;/* CMA_FIRST, CMA_END, or the column to insert after   */
    ULONG fInvalidateFieldInfo;
    ULONG cFieldInfoInsert;
} FIELDINFOINSERT, *PFIELDINFOINSERT;

typedef struct _CNRINFO {
    ULONG cb;
    PVOID pSortRecord;         /* PFNCNRSORT used on insertion, or null               */
    PFIELDINFO pFieldInfoLast; /* last column of the split bar's left window          */
    PFIELDINFO pFieldInfoObject; /* the column that shows in-use emphasis             */
    PSZ pszCnrTitle;           /* as the system set it; the text is copied            */
    ULONG flWindowAttr;        /* CV_* view and CA_* attributes                       */
    POINTL ptlOrigin;
    ULONG cDelta;
    ULONG cRecords;            /* read only                                           */
    SIZEL slBitmapOrIcon;
    SIZEL slTreeBitmapOrIcon;
    HBITMAP hbmExpanded;
    HBITMAP hbmCollapsed;
    HPOINTER hptrExpanded;
    HPOINTER hptrCollapsed;
    LONG cyLineSpacing;
    LONG cxTreeIndent;
    LONG cxTreeLine;
    ULONG cFields;             /* read only                                           */
    LONG xVertSplitbar;
} CNRINFO, *PCNRINFO;

typedef struct _NOTIFYRECORDENTER {
    HWND hwndCnr;
    ULONG fKey;                /* TRUE: the Enter key, FALSE: a double click          */
    PRECORDCORE pRecord;       /* null: on empty space                                */
} NOTIFYRECORDENTER, *PNOTIFYRECORDENTER;

typedef struct _NOTIFYRECORDEMPHASIS {
    HWND hwndCnr;
    PRECORDCORE pRecord;
    ULONG fEmphasisMask;       /* the CRA_* bits that changed                         */
} NOTIFYRECORDEMPHASIS, *PNOTIFYRECORDEMPHASIS;

typedef struct _QUERYRECORDRECT {
    ULONG cb;
    PRECORDCORE pRecord;
    ULONG fRightSplitWindow;
    ULONG fsExtent;            /* CMA_ICON, CMA_TEXT                                  */
} QUERYRECORDRECT, *PQUERYRECORDRECT;

typedef struct _QUERYRECFROMRECT {
    ULONG cb;
    RECTL rect;                /* container window coordinates                        */
    ULONG fsSearch;            /* CMA_PARTIAL or CMA_COMPLETE, with CMA_ITEMORDER     */
} QUERYRECFROMRECT, *PQUERYRECFROMRECT;

#ifdef __cplusplus
}
#endif
#endif
