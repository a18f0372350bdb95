/* Files and byte-range locks.
 *
 * A handle names an entry of the process's handle table; the entry owns the kernel file
 * descriptor. Handle values count up and are never given out twice, so a handle kept after
 * DosClose cannot reach a file opened later under a reused descriptor number. The
 * descriptor itself is closed when the last call still using it returns.
 *
 * Locks are open-file-description locks: each DosOpen is an open() of its own, so two
 * handles exclude each other whether they belong to two threads of this process or to the
 * BBS. The descriptor is opened read-write whenever the file allows it, even for a read-only
 * handle, because the kernel grants exclusive locks only on descriptors open for writing;
 * the handle's access mode is enforced here instead.
 */
#include "pm/dos/dosfile.h"
#include "pm/dos/error_internal.h"
#include "pm/dos/path_internal.h"
#include "pm/dos/proc_internal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

static_assert(sizeof(FDATE) == 2 && sizeof(FTIME) == 2, "FDATE/FTIME are packed words");
static_assert(sizeof(FILESTATUS3) == 24, "FILESTATUS3 layout");
static_assert(sizeof(FILELOCK) == 8, "FILELOCK layout");

namespace pm {
namespace {

constexpr ULONG kAccessMask = 0x0007;
constexpr ULONG kShareMask = 0x0070;
constexpr ULONG kKnownModeBits = kAccessMask | kShareMask | OPEN_FLAGS_NOINHERIT |
                                 OPEN_FLAGS_SEQUENTIAL | OPEN_FLAGS_RANDOM |
                                 OPEN_FLAGS_NO_CACHE | OPEN_FLAGS_FAIL_ON_ERROR |
                                 OPEN_FLAGS_WRITE_THROUGH | OPEN_FLAGS_PROTECTED_HANDLE;
constexpr ULONG kExistsMask = 0x000F;
constexpr ULONG kNewMask = 0x00F0;

/* Lock polling: start short so an uncontended hand-over is quick, grow so a long wait
 * does not spin. */
constexpr auto kFirstPoll = std::chrono::milliseconds(1);
constexpr auto kLongestPoll = std::chrono::milliseconds(20);

class OpenFile {
public:
    OpenFile(int fd, bool canRead, bool canWrite, bool fdWritable, bool isProtected,
             FHLOCK lockId)
        : fd_(fd), canRead_(canRead), canWrite_(canWrite), fdWritable_(fdWritable),
          protected_(isProtected), lockId_(lockId)
    {
    }
    ~OpenFile() { ::close(fd_); }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;

    int fd() const { return fd_; }
    bool canRead() const { return canRead_; }
    bool canWrite() const { return canWrite_; }
    bool fdWritable() const { return fdWritable_; }
    bool isProtected() const { return protected_; }
    FHLOCK lockId() const { return lockId_; }
    bool closed() const { return closed_.load(); }

    /* Closing releases the handle's locks at once, even while another thread still
     * finishes a call on it and so keeps the descriptor alive a little longer. */
    void MarkClosed()
    {
        closed_.store(true);
        struct flock fl {};
        fl.l_type = F_UNLCK;
        fl.l_whence = SEEK_SET;
        ::fcntl(fd_, F_OFD_SETLK, &fl);
    }

private:
    const int fd_;
    const bool canRead_, canWrite_, fdWritable_, protected_;
    const FHLOCK lockId_;
    std::atomic<bool> closed_{false};
};

using FilePtr = std::shared_ptr<OpenFile>;

/* How a call reaches the handle: the plain calls, or the DosProtect calls with a lock id. */
struct Access {
    bool viaProtect;
    FHLOCK lockId;
};
constexpr Access kPlain{false, 0};
Access Protect(FHLOCK id) { return {true, id}; }

class HandleTable {
public:
    HandleTable() : lockSeed_(static_cast<ULONG>(std::random_device{}())) {}

    HFILE Add(FilePtr f)
    {
        std::lock_guard lock(mutex_);
        HFILE h = next_++;
        files_.emplace(h, std::move(f));
        return h;
    }

    FHLOCK NewLockId()
    {
        std::lock_guard lock(mutex_);
        FHLOCK id;
        do
            id = lockSeed_ + 0x9E3779B1u * ++lockCounter_;
        while (id == 0);
        return id;
    }

    APIRET Find(HFILE h, Access how, FilePtr &out)
    {
        std::lock_guard lock(mutex_);
        auto it = files_.find(h);
        if (it == files_.end())
            return ERROR_INVALID_HANDLE;
        if (APIRET rc = Check(*it->second, how))
            return rc;
        out = it->second;
        return NO_ERROR;
    }

    APIRET Remove(HFILE h, Access how, FilePtr &out)
    {
        std::lock_guard lock(mutex_);
        auto it = files_.find(h);
        if (it == files_.end())
            return ERROR_INVALID_HANDLE;
        if (APIRET rc = Check(*it->second, how))
            return rc;
        out = std::move(it->second);
        files_.erase(it);
        return NO_ERROR;
    }

private:
    static APIRET Check(const OpenFile &f, Access how)
    {
        if (how.viaProtect)
            return how.lockId == f.lockId() ? NO_ERROR : ERROR_INVALID_HANDLE;
        return f.isProtected() ? ERROR_ACCESS_DENIED : NO_ERROR;
    }

    std::mutex mutex_;
    std::unordered_map<HFILE, FilePtr> files_;
    /* Clear of 0 and of the numbers the original system used for its standard handles. */
    HFILE next_ = 0x100;
    const ULONG lockSeed_;
    ULONG lockCounter_ = 0;
};

HandleTable &Handles()
{
    static Immortal<HandleTable> table;
    return table.get();
}

/* ---- opening ------------------------------------------------------------------------- */

/* ENOENT from an open: the file, or a directory on its way, is missing. */
APIRET MissingCode(const std::string &native)
{
    size_t slash = native.find_last_of('/');
    if (slash == std::string::npos)
        return ERROR_FILE_NOT_FOUND;
    std::string parent = slash == 0 ? std::string("/") : native.substr(0, slash);
    struct stat st;
    if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
}

APIRET OpenErrno(int err, const std::string &native)
{
    return err == ENOENT ? MissingCode(native) : ApiretFromErrno(err);
}

/* Opening costs one system call when the name exists as written: no stat before it, no
 * fstat after it. A directory cannot be opened for writing (EISDIR), so the read-write
 * open refuses it by itself. O_NONBLOCK stays on the descriptor: it means nothing for a
 * regular file, and a FIFO planted under a message base name can then hang neither the
 * open nor a read or write; it is refused at its first seek or read (CallErrno), and the
 * message base seeks before it reads or writes. Only the open that falls back to one
 * direction, which a directory or a FIFO would pass, looks at what it opened. */
constexpr int kOpenBase = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

/* The answer to a read, write or seek that failed with err. Only a FIFO (or a device that
 * is not ready) answers a read or write with EAGAIN, only a FIFO a seek with ESPIPE: it is
 * no file, and refused as a directory is at the open. */
APIRET CallErrno(int err)
{
    return err == EAGAIN || err == ESPIPE ? ERROR_ACCESS_DENIED : ApiretFromErrno(err);
}

/* A descriptor of the one-direction fallback must be a file, or a device such as /dev/full;
 * 0 when it is, otherwise the errno the open answers. */
int CheckFallback(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        return EACCES;
    return 0;
}

struct Opened {
    int fd = -1;
    bool fdWritable = false;
};

/* Opens an existing file; read-write where the file permits, see above. */
int OpenExisting(const std::string &native, ULONG access, Opened &out)
{
    int fd = ::open(native.c_str(), O_RDWR | kOpenBase);
    if (fd >= 0) {
        out = {fd, true};
        return 0;
    }
    int err = errno;
    if (err != EACCES && err != EROFS && err != ETXTBSY && err != EPERM)
        return err;
    int fallback = access == OPEN_ACCESS_READONLY ? O_RDONLY : O_WRONLY;
    if (access == OPEN_ACCESS_READWRITE)
        return err;
    fd = ::open(native.c_str(), fallback | kOpenBase);
    if (fd < 0)
        return errno;
    if (int bad = CheckFallback(fd)) {
        ::close(fd);
        return bad;
    }
    out = {fd, fallback == O_WRONLY};
    return 0;
}

int CreateNew(const std::string &native, ULONG attr, Opened &out)
{
    mode_t mode = (attr & FILE_READONLY) ? 0444 : 0666;
    int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenBase, mode);
    if (fd < 0)
        return errno;
    out = {fd, true};
    return 0;
}

int SetSize(int fd, ULONG cbFile)
{
    if (::ftruncate(fd, 0) != 0 || (cbFile && ::ftruncate(fd, static_cast<off_t>(cbFile)) != 0))
        return errno;
    return 0;
}

APIRET OpenImpl(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG attr,
                ULONG openFlags, ULONG openMode, bool withLockId, PFHLOCK pfhLock)
{
    if (!pszFileName || !phf || !pulAction || (withLockId && !pfhLock))
        return ERROR_INVALID_PARAMETER;
    *phf = NULLHANDLE;
    *pulAction = 0;
    if (std::strlen(pszFileName) >= CCHMAXPATH)
        return ERROR_FILENAME_EXCED_RANGE;

    const ULONG ifExists = openFlags & kExistsMask;
    const ULONG ifNew = openFlags & kNewMask;
    if ((openFlags & ~(kExistsMask | kNewMask)) != 0 || ifExists > OPEN_ACTION_REPLACE_IF_EXISTS ||
        (ifNew != OPEN_ACTION_FAIL_IF_NEW && ifNew != OPEN_ACTION_CREATE_IF_NEW) ||
        (ifExists == OPEN_ACTION_FAIL_IF_EXISTS && ifNew == OPEN_ACTION_FAIL_IF_NEW))
        return ERROR_INVALID_PARAMETER;
    const ULONG access = openMode & kAccessMask;
    if (access > OPEN_ACCESS_READWRITE)
        return ERROR_INVALID_ACCESS;
    if ((openMode & ~kKnownModeBits) != 0 || (openMode & kShareMask) > OPEN_SHARE_DENYNONE)
        return ERROR_INVALID_PARAMETER;

    // The name is opened as written, and looked up without regard to case only when it is
    // missing so. An open that fails on an existing file must find a file whose name
    // differs in case before it creates one, so it looks the name up first.
    std::string native;
    bool lookedUp = ifExists == OPEN_ACTION_FAIL_IF_EXISTS;
    if (APIRET rc = lookedUp ? TranslatePath(pszFileName, native) : DirectPath(pszFileName, native))
        return rc;

    Opened f;
    ULONG action = 0;
    // Another process may create or delete the file between our tries; a few rounds settle it.
    for (int attempt = 0; attempt < 4 && action == 0; ++attempt) {
        if (ifExists != OPEN_ACTION_FAIL_IF_EXISTS) {
            int err = OpenExisting(native, access, f);
            if (err == 0) {
                action = FILE_EXISTED;
                break;
            }
            if ((err == ENOENT || err == ENOTDIR) && !lookedUp) {
                lookedUp = true;
                std::string found;
                if (APIRET rc = TranslatePath(pszFileName, found))
                    return rc;
                if (found != native) { // the file, or a directory on its way, in another case
                    native = std::move(found);
                    --attempt;
                    continue;
                }
            }
            if (err != ENOENT || ifNew != OPEN_ACTION_CREATE_IF_NEW)
                return OpenErrno(err, native);
        }
        int err = CreateNew(native, attr, f);
        if (err == 0) {
            action = FILE_CREATED;
        } else if (err == EEXIST && ifExists == OPEN_ACTION_FAIL_IF_EXISTS) {
            return ERROR_OPEN_FAILED;
        } else if (err != EEXIST) {
            return OpenErrno(err, native);
        }
    }
    if (action == 0)
        return ERROR_OPEN_FAILED;

    if (action == FILE_EXISTED && ifExists == OPEN_ACTION_REPLACE_IF_EXISTS) {
        int err = f.fdWritable ? SetSize(f.fd, cbFile) : EACCES;
        if (err != 0) {
            ::close(f.fd);
            return err == EINVAL ? ERROR_ACCESS_DENIED : ApiretFromErrno(err); // no file
        }
        action = FILE_TRUNCATED;
    } else if (action == FILE_CREATED && cbFile != 0) {
        if (int err = SetSize(f.fd, cbFile)) {
            ::close(f.fd);
            ::unlink(native.c_str());
            return ApiretFromErrno(err);
        }
    }

    HandleTable &table = Handles();
    FHLOCK lockId = withLockId ? table.NewLockId() : 0;
    bool isProtected = withLockId && (openMode & OPEN_FLAGS_PROTECTED_HANDLE);
    auto file = std::make_shared<OpenFile>(f.fd, access != OPEN_ACCESS_WRITEONLY,
                                           access != OPEN_ACCESS_READONLY, f.fdWritable,
                                           isProtected, lockId);
    *phf = table.Add(std::move(file));
    *pulAction = action;
    if (pfhLock)
        *pfhLock = lockId;
    return NO_ERROR;
}

/* ---- the calls on an open handle ----------------------------------------------------- */

APIRET CloseImpl(HFILE h, Access how)
{
    FilePtr f;
    if (APIRET rc = Handles().Remove(h, how, f))
        return rc;
    // When no other call holds the file any more, closing the descriptor releases the
    // locks by itself.
    if (f.use_count() > 1)
        f->MarkClosed();
    return NO_ERROR;
}

APIRET ReadImpl(HFILE h, PVOID buf, ULONG cb, PULONG pcbActual, Access how)
{
    if (!pcbActual || (!buf && cb))
        return ERROR_INVALID_PARAMETER;
    *pcbActual = 0;
    FilePtr f;
    if (APIRET rc = Handles().Find(h, how, f))
        return rc;
    if (!f->canRead())
        return ERROR_ACCESS_DENIED;
    auto *p = static_cast<char *>(buf);
    ULONG done = 0;
    while (done < cb) {
        ssize_t n = ::read(f->fd(), p + done, cb - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *pcbActual = done;
            return CallErrno(errno);
        }
        if (n == 0)
            break; // end of file: what we have, and no error
        done += static_cast<ULONG>(n);
    }
    *pcbActual = done;
    return NO_ERROR;
}

APIRET WriteImpl(HFILE h, const VOID *buf, ULONG cb, PULONG pcbActual, Access how)
{
    if (!pcbActual || (!buf && cb))
        return ERROR_INVALID_PARAMETER;
    *pcbActual = 0;
    FilePtr f;
    if (APIRET rc = Handles().Find(h, how, f))
        return rc;
    if (!f->canWrite())
        return ERROR_ACCESS_DENIED;
    const auto *p = static_cast<const char *>(buf);
    ULONG done = 0;
    while (done < cb) {
        ssize_t n = ::write(f->fd(), p + done, cb - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A disk that fills up part-way must not pass for a complete write.
            *pcbActual = done;
            return n == 0 ? ERROR_DISK_FULL : CallErrno(errno);
        }
        done += static_cast<ULONG>(n);
    }
    *pcbActual = done;
    return NO_ERROR;
}

APIRET SetFilePtrImpl(HFILE h, LONG ib, ULONG method, PULONG pulNewPtr, Access how)
{
    int whence;
    switch (method) {
    case FILE_BEGIN:
        whence = SEEK_SET;
        break;
    case FILE_CURRENT:
        whence = SEEK_CUR;
        break;
    case FILE_END:
        whence = SEEK_END;
        break;
    default:
        return ERROR_INVALID_FUNCTION;
    }
    FilePtr f;
    if (APIRET rc = Handles().Find(h, how, f))
        return rc;
    // lseek refuses a negative result and leaves the pointer alone, as the caller expects.
    off_t pos = ::lseek(f->fd(), static_cast<off_t>(ib), whence);
    if (pos < 0)
        return errno == EINVAL ? ERROR_NEGATIVE_SEEK : CallErrno(errno);
    if (pos > static_cast<off_t>(0xFFFFFFFFu))
        return ERROR_SEEK;
    if (pulNewPtr)
        *pulNewPtr = static_cast<ULONG>(pos);
    return NO_ERROR;
}

bool ValidRange(const FILELOCK *fl) { return !fl || (fl->lOffset >= 0 && fl->lRange >= 0); }

int SetLock(int fd, short type, const FILELOCK &range)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = range.lOffset;
    fl.l_len = range.lRange;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

APIRET SetFileLocksImpl(HFILE h, PFILELOCK unlock, PFILELOCK lock, ULONG timeout, ULONG flags,
                        Access how)
{
    if ((flags & ~static_cast<ULONG>(LOCK_SHARED)) != 0 || !ValidRange(unlock) || !ValidRange(lock))
        return ERROR_INVALID_PARAMETER;
    FilePtr f;
    if (APIRET rc = Handles().Find(h, how, f))
        return rc;

    if (unlock && unlock->lRange != 0)
        if (int err = SetLock(f->fd(), F_UNLCK, *unlock))
            return ApiretFromErrno(err);
    if (!lock || lock->lRange == 0)
        return NO_ERROR;

    // A descriptor we could only open for reading cannot hold a write lock; a read lock
    // still keeps every writer out.
    const short type = ((flags & LOCK_SHARED) || !f->fdWritable()) ? F_RDLCK : F_WRLCK;
    const bool forever = timeout == LOCK_INDEFINITE_WAIT;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    auto pause = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kFirstPoll);
    for (;;) {
        if (f->closed())
            return ERROR_INVALID_HANDLE;
        int err = SetLock(f->fd(), type, *lock);
        if (err == 0) {
            if (f->closed()) { // closed while we were granted it: let it go again
                SetLock(f->fd(), F_UNLCK, *lock);
                return ERROR_INVALID_HANDLE;
            }
            return NO_ERROR;
        }
        if (err != EAGAIN && err != EACCES)
            return ApiretFromErrno(err);
        auto now = std::chrono::steady_clock::now();
        if (!forever && now >= deadline)
            return ERROR_LOCK_VIOLATION;
        std::this_thread::sleep_for(forever ? pause : std::min(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::duration_cast<decltype(pause)>(kLongestPoll));
    }
}

/* ---- file information ---------------------------------------------------------------- */

void PackTime(time_t t, FDATE &d, FTIME &tm)
{
    struct tm lt {};
    localtime_r(&t, &lt);
    int year = lt.tm_year + 1900;
    if (year < 1980) {
        d = {1, 1, 0};
        tm = {0, 0, 0};
        return;
    }
    if (year > 1980 + 127) {
        d = {31, 12, 127};
        tm = {29, 59, 23};
        return;
    }
    d.day = static_cast<USHORT>(lt.tm_mday);
    d.month = static_cast<USHORT>(lt.tm_mon + 1);
    d.year = static_cast<USHORT>(year - 1980);
    tm.twosecs = static_cast<USHORT>(std::min(lt.tm_sec, 59) / 2);
    tm.minutes = static_cast<USHORT>(lt.tm_min);
    tm.hours = static_cast<USHORT>(lt.tm_hour);
}

ULONG Clamp32(long long v) { return v < 0 ? 0 : v > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<ULONG>(v); }

APIRET QueryFileInfoImpl(HFILE h, ULONG level, PVOID info, ULONG cbInfo)
{
    if (level != FIL_STANDARD)
        return ERROR_INVALID_LEVEL;
    if (!info)
        return ERROR_INVALID_PARAMETER;
    if (cbInfo < sizeof(FILESTATUS3))
        return ERROR_BUFFER_OVERFLOW;
    FilePtr f;
    if (APIRET rc = Handles().Find(h, kPlain, f))
        return rc;
    struct stat st;
    if (::fstat(f->fd(), &st) != 0)
        return ApiretFromErrno(errno);
    time_t created = st.st_mtime;
    struct statx sx {};
    if (::statx(f->fd(), "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        created = static_cast<time_t>(sx.stx_btime.tv_sec);

    FILESTATUS3 fs{};
    PackTime(created, fs.fdateCreation, fs.ftimeCreation);
    PackTime(st.st_atime, fs.fdateLastAccess, fs.ftimeLastAccess);
    PackTime(st.st_mtime, fs.fdateLastWrite, fs.ftimeLastWrite);
    fs.cbFile = Clamp32(st.st_size);
    fs.cbFileAlloc = Clamp32(static_cast<long long>(st.st_blocks) * 512);
    fs.attrFile = (st.st_mode & S_IWUSR) ? FILE_NORMAL : FILE_READONLY;
    std::memcpy(info, &fs, sizeof fs);
    return NO_ERROR;
}

APIRET DeleteImpl(PCSZ name)
{
    if (!name)
        return ERROR_INVALID_PARAMETER;
    if (std::strlen(name) >= CCHMAXPATH)
        return ERROR_FILENAME_EXCED_RANGE;
    std::string native;
    if (APIRET rc = TranslatePath(name, native))
        return rc;
    struct stat st;
    if (::lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return ERROR_ACCESS_DENIED;
    if (::unlink(native.c_str()) != 0)
        return OpenErrno(errno, native);
    return NO_ERROR;
}

/* The standard handles are the process's own descriptors 0, 1 and 2; the layer's handles
 * are numbered clear of them. */
APIRET QueryHTypeImpl(HFILE h, PULONG pulType, PULONG pulAttr)
{
    if (!pulType || !pulAttr)
        return ERROR_INVALID_PARAMETER;
    int fd = -1;
    FilePtr f;
    if (h <= 2) {
        fd = static_cast<int>(h);
    } else if (APIRET rc = Handles().Find(h, kPlain, f)) {
        return rc;
    } else {
        fd = f->fd();
    }
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return errno == EBADF ? ERROR_INVALID_HANDLE : ApiretFromErrno(errno);
    *pulAttr = 0;
    if (S_ISCHR(st.st_mode)) {
        *pulType = HANDTYPE_DEVICE;
        if (::isatty(fd))
            *pulAttr = DAW_STDIN | DAW_STDOUT;
        else if (major(st.st_rdev) == 1 && minor(st.st_rdev) == 3)
            *pulAttr = DAW_NUL;
    } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        *pulType = HANDTYPE_PIPE;
    } else {
        *pulType = HANDTYPE_FILE;
    }
    return NO_ERROR;
}

} // namespace
} // namespace pm

using namespace pm;

extern "C" {

APIRET APIENTRY DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile,
                        ULONG ulAttribute, ULONG ulOpenFlags, ULONG ulOpenMode, PVOID)
{
    return OpenImpl(pszFileName, phf, pulAction, cbFile, ulAttribute, ulOpenFlags, ulOpenMode,
                    false, nullptr);
}

APIRET APIENTRY DosProtectOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile,
                               ULONG ulAttribute, ULONG ulOpenFlags, ULONG ulOpenMode, PVOID,
                               PFHLOCK pfhFileHandleLockID)
{
    return OpenImpl(pszFileName, phf, pulAction, cbFile, ulAttribute, ulOpenFlags, ulOpenMode,
                    true, pfhFileHandleLockID);
}

APIRET APIENTRY DosClose(HFILE hFile) { return CloseImpl(hFile, kPlain); }

APIRET APIENTRY DosProtectClose(HFILE hFile, FHLOCK id) { return CloseImpl(hFile, Protect(id)); }

APIRET APIENTRY DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual)
{
    return ReadImpl(hFile, pBuffer, cbRead, pcbActual, kPlain);
}

APIRET APIENTRY DosProtectRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual,
                               FHLOCK id)
{
    return ReadImpl(hFile, pBuffer, cbRead, pcbActual, Protect(id));
}

APIRET APIENTRY DosWrite(HFILE hFile, const VOID *pBuffer, ULONG cbWrite, PULONG pcbActual)
{
    return WriteImpl(hFile, pBuffer, cbWrite, pcbActual, kPlain);
}

APIRET APIENTRY DosProtectWrite(HFILE hFile, const VOID *pBuffer, ULONG cbWrite,
                                PULONG pcbActual, FHLOCK id)
{
    return WriteImpl(hFile, pBuffer, cbWrite, pcbActual, Protect(id));
}

APIRET APIENTRY DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG pulNewPtr)
{
    return SetFilePtrImpl(hFile, ib, method, pulNewPtr, kPlain);
}

APIRET APIENTRY DosProtectSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG pulNewPtr,
                                     FHLOCK id)
{
    return SetFilePtrImpl(hFile, ib, method, pulNewPtr, Protect(id));
}

APIRET APIENTRY DosSetFileLocks(HFILE hFile, PFILELOCK pflUnlock, PFILELOCK pflLock,
                                ULONG ulTimeout, ULONG flags)
{
    return SetFileLocksImpl(hFile, pflUnlock, pflLock, ulTimeout, flags, kPlain);
}

APIRET APIENTRY DosProtectSetFileLocks(HFILE hFile, PFILELOCK pflUnlock, PFILELOCK pflLock,
                                       ULONG ulTimeout, ULONG flags, FHLOCK id)
{
    return SetFileLocksImpl(hFile, pflUnlock, pflLock, ulTimeout, flags, Protect(id));
}

APIRET APIENTRY DosQueryFileInfo(HFILE hf, ULONG ulInfoLevel, PVOID pInfo, ULONG cbInfoBuf)
{
    return QueryFileInfoImpl(hf, ulInfoLevel, pInfo, cbInfoBuf);
}

APIRET APIENTRY DosDelete(PCSZ pszFile) { return DeleteImpl(pszFile); }

APIRET APIENTRY DosQueryHType(HFILE hFile, PULONG pulType, PULONG pulAttr)
{
    return QueryHTypeImpl(hFile, pulType, pulAttr);
}

} // extern "C"
