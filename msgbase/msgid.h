/* The state behind the MSGID serials.
 *
 * The network's other systems drop a message whose MSGID they have seen before, so every
 * message written on this machine needs a serial of its own: the program's and those of
 * tvmsg runs beside it alike. The serials of one user form one sequence, whose last point
 * is kept in the state file MSGID_STATE_FILE of the user's configuration directory. It is
 * read and replaced under an exclusive lock of its MSGID_STATE_SIZE bytes, always whole at
 * offset 0.
 *
 * A point counts hundredths of local days since 1 January 1970, so that midnight is a step
 * like any other; the serial is the point's time of day (see MakeMSGID).
 */
#ifndef MSGBASE_MSGID_H
#define MSGBASE_MSGID_H

#include <stddef.h>

#include "pm/os2def.h"

#define MSGID_STATE_FILE    "MSGID.SER"
#define MSGID_STATE_MAGIC   0x4449534Du     /* "MSID" */
#define MSGID_STATE_SIZE    16
#define MSGID_LOCK_TIMEOUT  2000            /* ms the state is waited for before the
                                               process goes on with its own sequence */

#define HUNDREDTHS_PER_DAY  8640000u

#pragma pack(push, 1)
typedef struct _SERIALSTATE {
    ULONG ulMagic;          /* MSGID_STATE_MAGIC                                       */
    ULONG ulDay;            /* local day of the last serial handed out                 */
    ULONG ulHundredths;     /* its hundredth of that day, below HUNDREDTHS_PER_DAY     */
    ULONG ulCheck;          /* SerialStateCheck of the three fields before             */
} SERIALSTATE, *PSERIALSTATE;
#pragma pack(pop)

static_assert(sizeof(SERIALSTATE) == MSGID_STATE_SIZE, "the serial state is 16 bytes");
static_assert(offsetof(SERIALSTATE, ulDay) == 4, "SERIALSTATE layout");
static_assert(offsetof(SERIALSTATE, ulHundredths) == 8, "SERIALSTATE layout");
static_assert(offsetof(SERIALSTATE, ulCheck) == 12, "SERIALSTATE layout");

/* The check word of a state: a state torn or overwritten by anything else fails it. */
ULONG SerialStateCheck(PSERIALSTATE pss);

/* The local day number of a date (days since 1 January 1970). */
ULONG SerialDay(ULONG ulYear, ULONG ulMonth, ULONG ulDay);

#endif /* MSGBASE_MSGID_H */
