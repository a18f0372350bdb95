/*
 * Reads single records and text regions of an area's files through short-lived read-only handles.
 * ReadStoredRecords takes the header and then the index record of the same number; ReadStoredText
 * follows that header's start and length into the text file. Both clear the FileFault first, so a
 * message or text reported as absent with rc still NO_ERROR is not there, while a set rc means a
 * call failed. CauseText turns such a code into words.
 */
#include "tools/tvmsg/stored.h"

#include "pm/os2.h"

namespace tvmsg {

ReadFile::ReadFile(const std::string &name) : name_(name)
{
    ULONG action = 0;
    rc_ = DosOpen(name_.c_str(), &hf_, &action, 0, FILE_NORMAL,
                  OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                  OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY, nullptr);
    if (rc_ != NO_ERROR)
        hf_ = NULLHANDLE;
}

ReadFile::~ReadFile()
{
    if (hf_ != NULLHANDLE)
        DosClose(hf_);
}

APIRET ReadFile::Size(ULONG &size)
{
    size = 0;
    return DosSetFilePtr(hf_, 0, FILE_END, &size);
}

// Sets the position on every call, so it does not matter where Size or an earlier read left the
// file pointer. A short read is no error: the caller compares cbRead with what it asked for.
APIRET ReadFile::ReadAt(ULONG pos, void *buf, ULONG cb, ULONG &cbRead)
{
    ULONG now = 0;
    cbRead = 0;
    APIRET rc = DosSetFilePtr(hf_, static_cast<LONG>(pos), FILE_BEGIN, &now);
    if (rc == NO_ERROR && now != pos)
        rc = ERROR_SEEK;
    if (rc == NO_ERROR && cb > 0)
        rc = DosRead(hf_, buf, cb, &cbRead);
    return rc;
}

void ReadFile::Fault(APIRET rc, FileFault &fault) const
{
    fault.rc = rc;
    fault.file = name_;
}

namespace {

/* Record num of a file of records of cb bytes; false without fault when it is not there
 * whole. */
bool ReadRecord(const std::string &file, ULONG num, void *rec, ULONG cb, FileFault &fault)
{
    ReadFile f(file);
    if (f.rc() == ERROR_FILE_NOT_FOUND)
        return false;
    if (f.rc() != NO_ERROR) {
        f.Fault(f.rc(), fault);
        return false;
    }
    /* Record numbers beyond what a 32-bit offset reaches cannot be in the file. */
    unsigned long long pos = (unsigned long long)(num - 1) * cb;
    // Record 3 of 100-byte records would take bytes 200 to 299. The sum is made in 64 bits, so a
    // huge number is refused here and does not wrap to a low offset.
    if (pos + cb > 0xFFFFFFFFull)
        return false;
    ULONG got = 0;
    if (APIRET rc = f.ReadAt(static_cast<ULONG>(pos), rec, cb, got)) {
        f.Fault(rc, fault);
        return false;
    }
    return got == cb;
}

} // namespace

bool ReadStoredRecords(const std::string &stem, ULONG num, XMSG &xmsg, XIDX &xidx,
                       FileFault &fault)
{
    fault = FileFault{};
    if (num == 0)
        return false;
    return ReadRecord(stem + MSG_EXT_DATA, num, &xmsg, XMSG_SIZE, fault) &&
           ReadRecord(stem + MSG_EXT_INDEX, num, &xidx, XIDX_SIZE, fault);
}

TextState ReadStoredText(const std::string &stem, const XMSG &xmsg, std::string &bytes,
                         FileFault &fault)
{
    fault = FileFault{};
    bytes.clear();
    const ULONG length = xmsg.length;
    const LONG start = xmsg.start;
    if (length == 0)
        return TextState::Empty;
    ReadFile f(stem + MSG_EXT_TEXT);
    if (f.rc() == ERROR_FILE_NOT_FOUND)
        return TextState::NoFile;
    ULONG size = 0;
    APIRET rc = f.rc() != NO_ERROR ? f.rc() : f.Size(size);
    if (rc != NO_ERROR) {
        f.Fault(rc, fault);
        return TextState::Failed;
    }
    if (start < 0 || static_cast<ULONG>(start) >= size)
        return TextState::Outside;
    /* The header may claim anything: the buffer is sized by what the file holds. */
    const ULONG there = size - static_cast<ULONG>(start);
    // With start 900, length 300 and a 1000-byte file, want is 100: those bytes are returned and
    // the result is Outside.
    const ULONG want = length < there ? length : there;
    bytes.resize(want);
    ULONG got = 0;
    if ((rc = f.ReadAt(static_cast<ULONG>(start), bytes.data(), want, got)) != NO_ERROR) {
        bytes.clear();
        f.Fault(rc, fault);
        return TextState::Failed;
    }
    // The file may have shrunk since Size, so bytes keeps just what was read.
    bytes.resize(got);
    return got == length ? TextState::Whole : TextState::Outside;
}

std::string CauseText(APIRET rc)
{
    switch (rc) {
    case ERROR_ACCESS_DENIED: return "permission denied";
    case ERROR_LOCK_VIOLATION: return "locked by another program (waited 10 seconds)";
    case ERROR_SHARING_VIOLATION: return "in use by another program";
    case ERROR_FILE_NOT_FOUND: return "no such file";
    case ERROR_PATH_NOT_FOUND: return "no such directory";
    case ERROR_WRITE_PROTECT: return "read-only file system";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "disk full";
    case ERROR_FILENAME_EXCED_RANGE: return "file name too long";
    case ERROR_NOT_ENOUGH_MEMORY: return "out of memory";
    default: return "rc=" + std::to_string(rc);
    }
}

} // namespace tvmsg
