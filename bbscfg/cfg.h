/* The BBS's message area definitions, parsed from "System\Message_Areas": one block of
 * keyword lines per area, closed by AREAEND. */
#ifndef BBSCFG_CFG_H
#define BBSCFG_CFG_H

#include "pm/os2def.h"

#define CFG_AREAFILE        "System\\Message_Areas"
#define CFG_MAXAREAS        9999        /* definitions the caller's array holds       */
#define CFG_CCHMAXLINE      254         /* longest line of the definitions file       */
#define CFG_ADDRDOMAIN      '@'         /* ADDRESS is cut here: 1:2/3.0@net           */

/* Bits of Flags this program acts on; the other bits belong to the BBS. */
#define AREAF_NOORIGIN      0x0001      /* the tear line closes the text, no Origin   */
#define AREAF_PRIVATE       0x0004      /* new messages start Private                 */
#define AREAF_NEWMARK       0x0010      /* new messages start with XF_NEWMARK, unless
                                           AREAF_NETMAIL is set too                   */
#define AREAF_NETMAIL       0x0020      /* new messages start with XF_NETMAIL and get
                                           MSGTO (FMPT/TOPT for points); the reader
                                           takes the destination from the header      */

/* One area. Not a file record: strings are separately allocated copies owned by the
 * area list for the lifetime of the program; a keyword missing from the area's block
 * leaves its field 0 or null. */
typedef struct _areadef {
    struct _areadef *nextAreadef;       /* never used: areas are held in an array     */
    USHORT Number;                      /* NUMBER                                     */
    ULONG  Flags;                       /* FLAGS, AREAF_* bits                        */
    ULONG  SFlags1;                     /* SFLAGS1 .. RSEC2: the BBS's security words, */
    ULONG  SFlags2;                     /* stored but not interpreted here            */
    ULONG  WFlags1;
    ULONG  WFlags2;
    ULONG  RFlags1;
    ULONG  RFlags2;
    ULONG  SSec1;
    ULONG  SSec2;
    ULONG  WSec1;
    ULONG  WSec2;
    ULONG  RSec1;
    ULONG  RSec2;
    PSZ    Path;                        /* PATH; null: the BBS's Message_Bases\       */
    PSZ    Address;                     /* ADDRESS, the area's own sender address     */
    PSZ    ForceTo;                     /* FORCETO                                    */
    PSZ    Name;                        /* NAME, also the stem of the area's files    */
    PSZ    Description;                 /* DESC                                       */
    PSZ    Origin;                      /* ORIGIN; null: the BBS's default Origin     */
} AREADEF, *PAREADEF;

/* Parses the open area definitions file hf into pa, a zero-filled array of CFG_MAXAREAS
 * entries; *cAreas (0 on entry) receives the number of complete areas. Always 0: a file
 * that cannot be read simply yields no areas. The handle stays open.
 *
 * Every area handed back has a Name: a block without NAME names no message base and is
 * skipped. Definitions beyond CFG_MAXAREAS are ignored, and so is the part of a line
 * beyond CFG_CCHMAXLINE characters. Entries from *cAreas on stay zero. */
ULONG ReadAreaNames(HFILE hf, PAREADEF pa, PULONG cAreas);

/* The parser of ReadAreaNames on cbBuf bytes of the file's text at pBuf (a zero byte ends
 * the text early); areas are added to pa from *cAreas on. */
VOID ParseAreaNames(const CHAR *pBuf, ULONG cbBuf, PAREADEF pa, PULONG cAreas);

/* Frees the strings of cAreas entries and zeroes them, for a tool or test that parses the
 * file more than once; the program itself keeps its areas for its lifetime. */
VOID FreeAreaNames(PAREADEF pa, ULONG cAreas);

#endif /* BBSCFG_CFG_H */
