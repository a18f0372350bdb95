/* One message of an area as stored: its header and index record, read by record number,
 * and the bytes of its text. Only the records asked for are read, never whole files, so
 * that a command on one message costs the same in an area of ten messages as in one of a
 * hundred thousand. No lock is taken, as the message list takes none. */
#ifndef TOOLS_TVMSG_STORED_H
#define TOOLS_TVMSG_STORED_H

#include <string>

#include "pm/os2def.h"
#include "msgbase/msgbase.h"

namespace tvmsg {

/* A failed call on a message base file: its return code and the file. */
struct FileFault {
    APIRET rc = NO_ERROR;
    std::string file;
};

/* A file opened read-only and deny-none (nothing is created), closed when it goes. */
class ReadFile {
public:
    explicit ReadFile(const std::string &name);
    ~ReadFile();
    ReadFile(const ReadFile &) = delete;
    ReadFile &operator=(const ReadFile &) = delete;

    APIRET rc() const { return rc_; }   /* of the open: ERROR_FILE_NOT_FOUND when absent */
    APIRET Size(ULONG &size);
    /* Up to cb bytes at pos; cbRead tells how many the file held. */
    APIRET ReadAt(ULONG pos, void *buf, ULONG cb, ULONG &cbRead);
    void Fault(APIRET rc, FileFault &fault) const;

private:
    std::string name_;
    HFILE hf_ = NULLHANDLE;
    APIRET rc_ = NO_ERROR;
};

/* Header record num (from 1) of the area with stem, and its index record. FALSE with
 * fault.rc NO_ERROR when the message is not there: no such header, or a header without
 * its index record, which the program does not show either. FALSE with fault set when a
 * file could not be opened, positioned or read. */
bool ReadStoredRecords(const std::string &stem, ULONG num, XMSG &xmsg, XIDX &xidx,
                       FileFault &fault);

/* How much of a message's text the text file holds. */
enum class TextState {
    Whole,      /* every byte the header names                                        */
    Empty,      /* the header names no text (length 0)                                */
    NoFile,     /* the area has no text file                                          */
    Outside,    /* the header's region runs past the end of the text file; what lies
                   inside was read                                                    */
    Failed,     /* the text file could not be opened, positioned or read              */
};

/* The bytes of the header's text region, as far as the text file holds them. */
TextState ReadStoredText(const std::string &stem, const XMSG &xmsg, std::string &bytes,
                         FileFault &fault);

/* The cause of a failed call, for a one-line error: "permission denied", "locked by
 * another program" and so on, with the code for the rest. */
std::string CauseText(APIRET rc);

} // namespace tvmsg

#endif
