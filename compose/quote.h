/* Quoting and forwarding: the quote prefixes, the wrapping of quoted paragraphs at the quote
 * margin, and the defusing of the control lines a forwarded or quoted text carries.
 *
 * The cores work on plain CP850 texts with line feeds; QuoteMessage and ForwardMessage put
 * them to work on the multi-line edit controls of the reader and the editor.
 */
#ifndef COMPOSE_QUOTE_H
#define COMPOSE_QUOTE_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"

#define QUOTE_CCHID         20      /* a prefix buffer: 19 characters and the zero byte   */
#define QUOTE_CCHUID        2       /* initials of the quoted author                      */

/* Defuses, in place, what the BBS would take for the control lines of a forwarded or
 * quoted text: every 0x01 becomes '@', and behind a line feed a tear line "--- " becomes
 * "-+- ", an Origin line " * Origin: " becomes " + Origin: " and "SEEN-BY:" becomes
 * "SEEN+BY:". The length never changes. */
VOID InvalidateKludgelines(PCHAR inbuf);

/* The initials of name (null: none), at most max characters, into id (max + 1 bytes):
 * the first character of each blank-separated word, the name cut at its first '%', '@' or
 * ':'. Returns id. */
char *UId(char *id, USHORT max, PSZ name);

/* The quote prefix of the line at *string into qid (QUOTE_CCHID bytes): for a line that
 * already is a quote, its initials and one '>' per '>' it carries, and *string is moved
 * past that prefix (the character before the text becomes the end of the old prefix);
 * for any other line (or a null *string) uid, and the line stays whole. A prefix longer
 * than 19 characters keeps its '>' (at most 19) and as many of its initials as fit.
 * The fourth argument is not used. Returns qid. */
char *QId(char *qid, char *uid, PSZ *string, BOOL id);

/* The quote of the zero-terminated text (changed in place), wrapped at margin, with the
 * initials of id (null: none) in front of unquoted lines. Returns a malloc block (free it
 * with free) holding the quote, zero-terminated, its length in *pcb; null for an empty
 * text or when memory runs out. The block grows as the quote needs. */
PCHAR QuoteText(PCHAR text, ULONG margin, PSZ id, PULONG pcb);

/* ---- on the controls ---------------------------------------------------------------- */

/* Quotes the selection of the multi-line edit control hwndIn, or its whole text when
 * nothing is selected, wrapped at margin with the initials of id (null: none), into the
 * multi-line edit control hwndOut at its cursor. An empty source inserts nothing. */
VOID QuoteMessage(HWND hwndIn, HWND hwndOut, ULONG margin, PSZ id);

/* Defuses the control lines of the zero-terminated text outbuf in place and inserts it,
 * neither prefixed nor wrapped, into the multi-line edit control hwndOut at its cursor.
 * A null text inserts nothing. */
VOID ForwardMessage(PCHAR outbuf, HWND hwndOut);

#endif /* COMPOSE_QUOTE_H */
