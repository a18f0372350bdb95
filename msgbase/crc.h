/* Checksums of the message base index.
 *
 * The BBS finds messages by name, subject and MSGID through the index file, so these
 * must give exactly the BBS's values, bit for bit. Both fold only the ASCII letters a-z
 * to upper case: the texts are code page 850, and a locale's toupper would fold other
 * bytes differently from the BBS.
 */
#ifndef MSGBASE_CRC_H
#define MSGBASE_CRC_H

#include "pm/os2def.h"

#define CR3TAB_SIZE 256

/* The table of the reflected CRC-32 polynomial 0xEDB88320. */
extern const ULONG cr3tab[CR3TAB_SIZE];

/* 16-bit checksum of the zero-terminated string s, case-insensitive. Header text fields
 * need not be terminated: pass a bounded, terminated copy of them. */
USHORT csum16str(PCHAR s);

/* CRC-32 of the zero-terminated string str, reflected, register started at 0 and not
 * inverted at the end (so not the value zlib gives). Case-insensitive unless
 * casesensitive is TRUE. The BBS keeps it in a 32-bit field, hence LONG. */
LONG crc32str(PSZ str, BOOL casesensitive);

#endif /* MSGBASE_CRC_H */
