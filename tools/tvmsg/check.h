/* The full check of one area's message base: headers, index records and text regions
 * against each other, read-only and without locks, as the message list reads them.
 *
 * The files are read index first, then headers, then the text file's size. Writers put
 * text, header and index down in that order, so a message a writer appends meanwhile can
 * only show up as a header without its index record, never as an index record whose
 * header or text is not there yet: the check can run beside the BBS.
 *
 * What it finds comes in two kinds. A problem is damage the message base cannot mend
 * itself and that loses or garbles messages: an index record that does not match its
 * header (the program then refuses every change to that message), a text outside the text
 * file or overlapping another message's, index records without a header, a file that
 * cannot be read. A note is a leftover the message base expects and repairs on its own
 * (headers whose writer has not written, or died before writing, their index records; a
 * torn record at a file's end; a last-read file of the wrong size or past the count).
 */
#ifndef TOOLS_TVMSG_CHECK_H
#define TOOLS_TVMSG_CHECK_H

#include <string>
#include <vector>

#include "pm/os2def.h"

namespace tvmsg {

struct Finding {
    ULONG record = 0;       /* the header record concerned, 0 for the area as a whole */
    std::string text;       /* CP850, may hold the area's names as stored             */
};

struct AreaCheck {
    bool readable = true;       /* false: a file could not be read; cause and file below */
    APIRET rc = NO_ERROR;
    std::string failedFile;
    ULONG headers = 0;          /* whole header records                                  */
    ULONG indexed = 0;          /* headers with their index record: the messages         */
    ULONG deleted = 0;          /* of those, marked deleted                              */
    ULONG textSize = 0;         /* bytes in the text file                                */
    ULONG textUsed = 0;         /* of those, claimed by a header                         */
    std::vector<Finding> problems;
    std::vector<Finding> notes;
};

/* Checks the area whose files have the given stem. Creates, locks and writes nothing. */
AreaCheck CheckArea(const std::string &stem);

} // namespace tvmsg

#endif
