/* What the BBS tells us about itself: operator name, default Origin and the system's
 * network addresses. Filled once at start-up from two files in the BBS directory and
 * read-only afterwards, from any thread, without locking. */
#ifndef BBSCFG_TVCFG_H
#define BBSCFG_TVCFG_H

#include "pm/os2def.h"

/* The BBS's own configuration file: fixed layout, we read two fields of it. */
#define TVCFG_FILE          "BBS_Configuration"
#define TVCFG_ORIGIN_OFFSET 66          /* default Origin text, 70 bytes              */
#define TVCFG_NAME_OFFSET   1940        /* system operator's name, 80 bytes           */

/* The address file: whitespace-separated addresses, main address first. */
#define TVCFG_AKAFILE       "System\\Addresses"

#define TVCFG_CCHNAME       80
#define TVCFG_CCHORIGIN     70
#define TVCFG_MAXAKA        20          /* addresses beyond this are ignored          */
#define TVCFG_AKADOMAIN     '@'         /* an address is cut here: 1:2/3.0@net        */

/* Not a file record: the two text fields are copied from the configuration file as
 * stored (padded, not necessarily terminated inside the field), the addresses are
 * separately allocated strings of the form zone:net/node.point that live as long as the
 * program. Entries from akacount on are null. */
typedef struct __tvcfg {
    CHAR   name[TVCFG_CCHNAME];         /* default sender of new messages             */
    CHAR   origin[TVCFG_CCHORIGIN];     /* Origin of areas without one of their own   */
    USHORT akacount;                    /* entries of aka in use                      */
    PSZ    aka[TVCFG_MAXAKA];           /* aka[0] is the main address                 */
} TVCFG, *PTVCFG;

/* Fills ptvcfg (the program passes the global tvcfg) from the two files in SystemPath and
 * returns it, or null after a failure, which has then been reported with ErrMsg. Addresses
 * are added from akacount on, so the record must be zero before the first call; name and
 * origin always end inside their fields. */
PTVCFG ReadTavraCfg(PTVCFG ptvcfg);

/* Adds the whitespace-separated addresses of the cbBuf bytes at pBuf to ptvcfg, from
 * akacount on and at most up to TVCFG_MAXAKA; a zero byte ends the text early. Returns
 * the number of addresses added. */
ULONG ScanAddresses(PTVCFG ptvcfg, const CHAR *pBuf, ULONG cbBuf);

/* Frees the address strings and zeroes the whole record, for a program that reads the
 * configuration again (a tool, a test) instead of keeping it for its lifetime. */
VOID ClearTavraCfg(PTVCFG ptvcfg);

#endif /* BBSCFG_TVCFG_H */
