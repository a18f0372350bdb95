/* The container's record core and the date and time it shows in details views.
 *
 * Records the system puts into a container start with a MINIRECORDCORE and carry their own
 * fields behind it; the container hands them out and owns them (see ARCHITECTURE: the
 * container keeps its state in the layer). Only the record layout lives here for now; the
 * container's messages come with the control itself.
 */
#ifndef PM_WIN_PMCNR_H
#define PM_WIN_PMCNR_H
#include "pm/os2def.h"
#include "pm/win/pmwin.h"
#ifdef __cplusplus
extern "C" {
#endif

#ifndef HPOINTER_DEFINED
#define HPOINTER_DEFINED
typedef LHANDLE HPOINTER, *PHPOINTER;
#endif

typedef struct _MINIRECORDCORE {
    ULONG cb;                                   /* size of the record core itself       */
    ULONG flRecordAttr;                         /* CRA_* state of the entry             */
    POINTL ptlIcon;                             /* position in the icon view            */
    struct _MINIRECORDCORE *preccNextRecord;    /* next record of an allocated chain    */
    PSZ pszIcon;                                /* text shown with the icon             */
    HPOINTER hptrIcon;                          /* icon                                 */
} MINIRECORDCORE, *PMINIRECORDCORE;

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

#ifdef __cplusplus
}
#endif
#endif
