/* The area list: one container record per message area. */
#ifndef AREALIST_AREALIST_H
#define AREALIST_AREALIST_H

#include "pm/os2def.h"
#include "pm/win/pmcnr.h"
#include "bbscfg/cfg.h"

/* One entry of the area list. Every part that works on an area's files reaches them
 * through areadef.Path and areadef.Name. */
typedef struct _USERRECORD {
    MINIRECORDCORE recordCore;  /* pszIcon is the area's Name                          */
    AREADEF areadef;            /* copy of the definition; strings shared with it      */
    ULONG New;                  /* messages behind the last-read pointer ("new" is a
                                   keyword of the language the program is built in)  */
    ULONG high;                 /* messages in the area                                */
    ULONG num;                  /* position in the definitions file, from 1            */
} USERRECORD, *PUSERRECORD;

#endif /* AREALIST_AREALIST_H */
