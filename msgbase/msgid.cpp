/* MSGID serials: the time of day, never the same for two messages the user writes.
 *
 * A serial is the clock's hundredth, or the hundredth after the last serial handed out when
 * the clock has not passed that yet. Through a burst of messages the serials run ahead of
 * the clock and meet it again afterwards; they never step back, not at midnight and not
 * when the clock is set back by a few hours (the hour the clocks go back in autumn
 * included). A last serial half a day or more ahead of the clock is taken for one of
 * another day, as the time of day itself would be read, and given up for the clock.
 *
 * The last point is shared by all the user's processes through the state file (see
 * msgbase/msgid.h). Each process also keeps its own, so that a process whose state file
 * cannot be had (no configuration directory, a file that cannot be opened or written, a
 * lock not granted in time) never repeats a serial of its own and never waits long.
 */
#include <string.h>

#include "diag/printf.h"

#include "pm/os2.h"
#include "pm/dos/dosuser.h"
#include "msgbase/msgid.h"
#include "msgbase/readwrite.h"

/* Hundredths since 1 January 1970, local time. */
typedef unsigned long long SERIALPOINT;

#define POINT_NONE      (~0ULL)     /* no point yet: no day ever has this one */

#define STATE_MODE      (OPEN_FLAGS_NOINHERIT | OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE)
#define STATE_ACTION    (OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW)

/* The last point this process handed out. */
static SERIALPOINT ptLastOwn = POINT_NONE;

/* The clock as hundredths of the day, and back into the serial's byte layout. */
static ULONG SerialToHundredths(ULONG ulSerial)
{
    ULONG h = ulSerial & 0xFF, m = (ulSerial >> 8) & 0xFF;
    ULONG s = (ulSerial >> 16) & 0xFF, hs = ulSerial >> 24;
    return ((h * 60 + m) * 60 + s) * 100 + hs;
}

static ULONG HundredthsToSerial(ULONG ul)
{
    ULONG hs = ul % 100, s = ul / 100 % 60, m = ul / 6000 % 60, h = ul / 360000;
    return h | m << 8 | s << 16 | hs << 24;
}

ULONG SerialDay(ULONG ulYear, ULONG ulMonth, ULONG ulDay)
{
    /* Days of the proleptic Gregorian calendar, years counted from March so that the
     * leap day comes last. */
    ULONG y = ulYear - (ulMonth <= 2 ? 1 : 0);
    ULONG ulEra = y / 400;
    ULONG ulYearOfEra = y - ulEra * 400;
    ULONG ulDayOfYear = (153 * (ulMonth > 2 ? ulMonth - 3 : ulMonth + 9) + 2) / 5 + ulDay - 1;
    ULONG ulDayOfEra = ulYearOfEra * 365 + ulYearOfEra / 4 - ulYearOfEra / 100 + ulDayOfYear;
    return ulEra * 146097 + ulDayOfEra - 719468;
}

ULONG SerialStateCheck(PSERIALSTATE pss)
{
    ULONG ul = pss->ulMagic ^ (pss->ulDay * 0x9E3779B1u) ^ (pss->ulHundredths * 0x85EBCA77u);
    return ~(ul ^ (ul >> 15));
}

static SERIALPOINT ClockPoint(VOID)
{
    DATETIME dt;
    ULONG ulClock, ulHundredths;

    memset(&dt, 0, sizeof dt);
    DosGetDateTime(&dt);
    /* The first four bytes of the date and time are the serial's layout. */
    memcpy(&ulClock, &dt, sizeof ulClock);
    ulHundredths = SerialToHundredths(ulClock);
    if (ulHundredths >= HUNDREDTHS_PER_DAY)     /* a leap second */
        ulHundredths = HUNDREDTHS_PER_DAY - 1;
    return (SERIALPOINT)SerialDay(dt.year, dt.month, dt.day) * HUNDREDTHS_PER_DAY + ulHundredths;
}

/* ptNext, or the point after ptLast when that is later and ptLast is less than half a day
 * ahead of the clock ptNow. */
static SERIALPOINT After(SERIALPOINT ptNext, SERIALPOINT ptNow, SERIALPOINT ptLast)
{
    if (ptLast == POINT_NONE || ptLast < ptNow || ptLast - ptNow >= HUNDREDTHS_PER_DAY / 2)
        return ptNext;
    return ptLast + 1 > ptNext ? ptLast + 1 : ptNext;
}

/* The next point after the clock, the user's last point (POINT_NONE without one) and this
 * process's, taken as this process's last. */
static SERIALPOINT TakePoint(SERIALPOINT ptNow, SERIALPOINT ptShared)
{
    SERIALPOINT ptOwn = __atomic_load_n(&ptLastOwn, __ATOMIC_ACQUIRE);
    SERIALPOINT ptNext;

    do
        ptNext = After(After(ptNow, ptNow, ptShared), ptNow, ptOwn);
    while (!__atomic_compare_exchange_n(&ptLastOwn, &ptOwn, ptNext, FALSE, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE));
    return ptNext;
}

/* One trace line for a state that cannot be used as it is; ul is a return code or the
 * bytes found. */
static VOID TraceState(PCSZ pszWhat, PCSZ pszName, ULONG ul)
{
    printf(TRACE_PREFIX, "MakeMSGID", __LINE__);
    printf("MSGID-Zustand %s: %s (%lu)\n", pszName, pszWhat, ul);
}

/* Opens the user's state file; NULLHANDLE when it cannot be had. */
static HFILE OpenState(PCHAR szName, ULONG cbName)
{
    HFILE hf = NULLHANDLE;
    ULONG ulAction = 0;
    ULONG cch;
    APIRET rc = DosQueryUserDir(QUD_CONFIG, szName, cbName);

    if (rc == NO_ERROR) {
        cch = (ULONG)strlen(szName);
        if (cch + 1 + sizeof MSGID_STATE_FILE > cbName)
            rc = ERROR_FILENAME_EXCED_RANGE;
        else
            memcpy(szName + cch, "\\" MSGID_STATE_FILE, 1 + sizeof MSGID_STATE_FILE);
    } else {
        strcpy(szName, MSGID_STATE_FILE);
    }
    if (rc == NO_ERROR)
        rc = DosOpen(szName, &hf, &ulAction, 0, FILE_NORMAL, STATE_ACTION, STATE_MODE, NULL);
    if (rc != NO_ERROR) {
        TraceState("nicht zu oeffnen", szName, rc);
        return NULLHANDLE;
    }
    return hf;
}

/* The point of a state read back; POINT_NONE for a new, short or damaged one. */
static SERIALPOINT StatePoint(PSERIALSTATE pss, ULONG cbRead, PCSZ pszName)
{
    if (cbRead == 0)
        return POINT_NONE;
    if (cbRead != sizeof *pss || pss->ulMagic != MSGID_STATE_MAGIC ||
        pss->ulHundredths >= HUNDREDTHS_PER_DAY || pss->ulCheck != SerialStateCheck(pss)) {
        TraceState("beschaedigt, wird ersetzt", pszName, cbRead);
        return POINT_NONE;
    }
    return (SERIALPOINT)pss->ulDay * HUNDREDTHS_PER_DAY + pss->ulHundredths;
}

/* The next point of the user's sequence, under the state's lock; the process's own
 * sequence alone when the state cannot be had. */
static SERIALPOINT NextPoint(SERIALPOINT ptNow)
{
    CHAR szName[CCHMAXPATH];
    SERIALSTATE ss;
    FILELOCK fl = {0, MSGID_STATE_SIZE};
    ULONG cbRead = 0, cbWritten = 0, ulPos = 0;
    SERIALPOINT ptNext;
    APIRET rc;
    HFILE hf = OpenState(szName, sizeof szName);

    if (hf == NULLHANDLE)
        return TakePoint(ptNow, POINT_NONE);
    rc = DosSetFileLocks(hf, NULL, &fl, MSGID_LOCK_TIMEOUT, LOCK_EXCLUSIVE);
    if (rc != NO_ERROR) {
        TraceState("nicht zu sperren", szName, rc);
        DosClose(hf);
        return TakePoint(ptNow, POINT_NONE);
    }
    memset(&ss, 0, sizeof ss);
    rc = DosRead(hf, &ss, sizeof ss, &cbRead);
    if (rc != NO_ERROR) {
        TraceState("nicht zu lesen", szName, rc);
        cbRead = 0;
    }
    ptNext = TakePoint(ptNow, StatePoint(&ss, cbRead, szName));

    ss.ulMagic = MSGID_STATE_MAGIC;
    ss.ulDay = (ULONG)(ptNext / HUNDREDTHS_PER_DAY);
    ss.ulHundredths = (ULONG)(ptNext % HUNDREDTHS_PER_DAY);
    ss.ulCheck = SerialStateCheck(&ss);
    rc = DosSetFilePtr(hf, 0, FILE_BEGIN, &ulPos);
    if (rc == NO_ERROR)
        rc = DosWrite(hf, &ss, sizeof ss, &cbWritten);
    if (rc != NO_ERROR)
        TraceState("nicht zu schreiben", szName, rc);
    /* Closing lets the lock go. */
    DosClose(hf);
    return ptNext;
}

LONG MakeMSGID(VOID)
{
    SERIALPOINT ptNext = NextPoint(ClockPoint());
    return (LONG)HundredthsToSerial((ULONG)(ptNext % HUNDREDTHS_PER_DAY));
}
