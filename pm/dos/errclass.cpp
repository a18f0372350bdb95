/* DosErrClass and the errno translation the whole layer shares. */
#include "pm/dos/dosfile.h"
#include "pm/dos/error_internal.h"

#include <cerrno>

namespace pm {

// Two stateless lookup tables: one turns a POSIX errno into a system return code, the other sorts
// a return code into a class, a suggested action and a locus. They don't call each other, but
// codes from the first are valid input to the second: ENOSPC becomes ERROR_DISK_FULL, which
// DosErrClass then reports as ERRCLASS_OUTRES, ERRACT_ABORT, ERRLOC_DISK. Neither reads errno
// itself, so a caller passes in the value it saved. Several errno values share one code, so the
// translation can't be reversed.
APIRET ApiretFromErrno(int err)
{
    switch (err) {
    case 0:
        return NO_ERROR;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EEXIST:
        return ERROR_OPEN_FAILED;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    // EAGAIN is read as a lock conflict. A caller for whom it means something else, such as no
    // data on a non-blocking descriptor, has to test for it before translating. EWOULDBLOCK has
    // the same value on Linux, so a label of its own would not compile.
    case EAGAIN:
    case EDEADLK:
        return ERROR_LOCK_VIOLATION;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    // ENOLCK means the lock table is full, not that another process holds the lock, so it counts
    // as a shortage.
    case ENOMEM:
    case ENOLCK:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ESPIPE:
        return ERROR_SEEK;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EINTR:
        return ERROR_INTERRUPT;
    case EFAULT:
        return ERROR_INVALID_ADDRESS;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case ENOSYS:
    case EOPNOTSUPP:
        return ERROR_NOT_SUPPORTED;
    case ENXIO:
    case ENODEV:
        return ERROR_NOT_READY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

} // namespace pm

namespace {

// The returns in Classify fill these by position, and all three are ULONG: swapped values would
// compile without complaint.
struct ErrClass {
    ULONG cls, action, locus;
};

ErrClass Classify(ULONG code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return {ERRCLASS_NOTFND, ERRACT_USER, ERRLOC_DISK};
    // Same class and action as a missing file, but these names are not tied to a disk, so the
    // locus stays unknown.
    case ERROR_MOD_NOT_FOUND:
    case ERROR_SEM_NOT_FOUND:
    case ERROR_QUE_NAME_NOT_EXIST:
        return {ERRCLASS_NOTFND, ERRACT_USER, ERRLOC_UNK};
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return {ERRCLASS_OUTRES, ERRACT_ABORT, ERRLOC_DISK};
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_QUE_NO_MEMORY:
        return {ERRCLASS_OUTRES, ERRACT_ABORT, ERRLOC_MEM};
    // Unlike the disk and memory shortages above, these advise a delayed retry, since another
    // thread may give such a resource back.
    case ERROR_TOO_MANY_SEMAPHORES:
    case ERROR_TOO_MANY_HANDLES:
    case ERROR_TOO_MANY_OPENS:
    case ERROR_MAX_THRDS_REACHED:
    case ERROR_TOO_MANY_SEM_REQUESTS:
        return {ERRCLASS_OUTRES, ERRACT_DLYRET, ERRLOC_UNK};
    case ERROR_ACCESS_DENIED:
        return {ERRCLASS_AUTH, ERRACT_USER, ERRLOC_DISK};
    case ERROR_WRITE_PROTECT:
        return {ERRCLASS_MEDIA, ERRACT_INTRET, ERRLOC_DISK};
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return {ERRCLASS_LOCKED, ERRACT_DLYRET, ERRLOC_DISK};
    case ERROR_SEM_BUSY:
    case ERROR_BUSY:
    case ERROR_DEVICE_IN_USE:
    case ERROR_MODULE_IN_USE:
        return {ERRCLASS_TEMPSIT, ERRACT_DLYRET, ERRLOC_UNK};
    case ERROR_TIMEOUT:
        return {ERRCLASS_TIME, ERRACT_DLYRET, ERRLOC_UNK};
    // An interrupted call can be repeated at once, hence no delay as for a time-out.
    case ERROR_INTERRUPT:
        return {ERRCLASS_TEMPSIT, ERRACT_RETRY, ERRLOC_UNK};
    case ERROR_NOT_READY:
        return {ERRCLASS_HRDFAIL, ERRACT_INTRET, ERRLOC_DISK};
    case ERROR_SEEK:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
        return {ERRCLASS_MEDIA, ERRACT_ABORT, ERRLOC_DISK};
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_ACCESS:
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_LEVEL:
    case ERROR_INVALID_ADDRESS:
    case ERROR_NEGATIVE_SEEK:
    case ERROR_BUFFER_OVERFLOW:
    case ERROR_INVALID_THREADID:
    case ERROR_QUE_INVALID_HANDLE:
    case ERROR_NOT_OWNER:
    case ERROR_PARAM_TOO_SMALL:
    case ERROR_WRONG_TYPE:
        return {ERRCLASS_APPERR, ERRACT_ABORT, ERRLOC_UNK};
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return {ERRCLASS_APPERR, ERRACT_USER, ERRLOC_DISK};
    case ERROR_INVALID_DATA:
    case ERROR_INVALID_EXE_SIGNATURE:
        return {ERRCLASS_BADFMT, ERRACT_ABORT, ERRLOC_UNK};
    case ERROR_FILE_EXISTS:
    case ERROR_OPEN_FAILED:
    case ERROR_CANNOT_MAKE:
        return {ERRCLASS_ALREADY, ERRACT_USER, ERRLOC_DISK};
    case ERROR_DUPLICATE_NAME:
    case ERROR_QUE_DUPLICATE:
    case ERROR_ALREADY_POSTED:
    case ERROR_ALREADY_RESET:
        return {ERRCLASS_ALREADY, ERRACT_IGNORE, ERRLOC_UNK};
    case ERROR_DIR_NOT_EMPTY:
        return {ERRCLASS_CANT, ERRACT_USER, ERRLOC_DISK};
    case ERROR_NOT_SUPPORTED:
    case ERROR_BROKEN_PIPE:
        return {ERRCLASS_CANT, ERRACT_ABORT, ERRLOC_UNK};
    case ERROR_HANDLE_EOF:
        return {ERRCLASS_NOTFND, ERRACT_IGNORE, ERRLOC_DISK};
    case ERROR_THREAD_NOT_TERMINATED:
    case ERROR_QUE_EMPTY:
    case ERROR_EMPTY_MUXWAIT:
        return {ERRCLASS_TEMPSIT, ERRACT_DLYRET, ERRLOC_UNK};
    case ERROR_SEM_OWNER_DIED:
        return {ERRCLASS_SYSFAIL, ERRACT_ABORT, ERRLOC_UNK};
    // Any code without a case lands here, NO_ERROR included.
    default:
        return {ERRCLASS_UNK, ERRACT_ABORT, ERRLOC_UNK};
    }
}

} // namespace

// The pointers are tested before anything is written, so a failed call leaves all three outputs
// untouched.
extern "C" APIRET APIENTRY DosErrClass(ULONG code, PULONG pClass, PULONG pAction, PULONG pLocus)
{
    if (!pClass || !pAction || !pLocus)
        return ERROR_INVALID_PARAMETER;
    ErrClass c = Classify(code);
    *pClass = c.cls;
    *pAction = c.action;
    *pLocus = c.locus;
    // An unlisted code is a success too: the result speaks only for the pointers, and ERRCLASS_UNK
    // marks the unknown code.
    return NO_ERROR;
}
