/* Profile files. A profile is read whole into memory and written back whole: the files are
 * small, and a whole-file replacement is what makes every write atomic. The byte layout is
 * described in docs/profile-format.md.
 *
 * Consistency between handles and processes rests on three rules:
 * - every write goes to a temporary file in the same directory and is renamed over the
 *   profile, so a reader opens either the old file or the new one, never a mixture;
 * - a write takes the exclusive lock on "<name>.lock" and starts from the file as it is on
 *   disk, so two writers never lose each other's keys;
 * - a handle keeps the file it last read open, so that inode cannot be reused by a later
 *   version, and a changed device/inode/size/mtime at the path means "read again".
 */
#include "pm/prf/prf.h"
#include "pm/prf/profile_internal.h"

#include "pm/dos/path_internal.h"
#include "pm/env.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pm {
namespace {

using Keys = std::map<std::string, std::string>;
using Apps = std::map<std::string, Keys>;

// ---- file format -------------------------------------------------------------------------

// "\x1a\r\n" as in other binary formats: a transfer that mangles line ends or stops at
// Ctrl-Z is caught by the magic already.
constexpr std::array<char, 8> kMagic = {'T', 'V', 'P', 'R', 'F', '\x1a', '\r', '\n'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 24; // magic, version, applications, body length, CRC
constexpr size_t kCrcOffset = 20;

constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr auto kCrcTable = MakeCrcTable();

uint32_t Crc32(uint32_t crc, std::string_view bytes)
{
    crc = ~crc;
    for (unsigned char b : bytes)
        crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void PutU32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t GetU32(std::string_view at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(at[i]);
    return v;
}

bool PutBytes(std::string &out, std::string_view bytes)
{
    if (bytes.size() > UINT32_MAX)
        return false;
    PutU32(out, static_cast<uint32_t>(bytes.size()));
    out.append(bytes);
    return true;
}

/* The whole file for apps; nothing when it cannot be expressed (over 4 GiB). */
std::optional<std::string> Encode(const Apps &apps)
{
    std::string body;
    for (const auto &[app, keys] : apps) {
        if (!PutBytes(body, app))
            return std::nullopt;
        PutU32(body, static_cast<uint32_t>(keys.size()));
        for (const auto &[key, value] : keys)
            if (!PutBytes(body, key) || !PutBytes(body, value))
                return std::nullopt;
    }
    if (body.size() > UINT32_MAX || apps.size() > UINT32_MAX)
        return std::nullopt;
    std::string file(kMagic.begin(), kMagic.end());
    PutU32(file, kVersion);
    PutU32(file, static_cast<uint32_t>(apps.size()));
    PutU32(file, static_cast<uint32_t>(body.size()));
    PutU32(file, Crc32(Crc32(0, file), body));
    file += body;
    return file;
}

class BodyReader {
public:
    explicit BodyReader(std::string_view body) : rest_(body) {}
    bool U32(uint32_t &v)
    {
        if (rest_.size() < 4)
            return false;
        v = GetU32(rest_);
        rest_.remove_prefix(4);
        return true;
    }
    bool Bytes(std::string &out)
    {
        uint32_t n;
        if (!U32(n) || rest_.size() < n)
            return false;
        out.assign(rest_.data(), n);
        rest_.remove_prefix(n);
        return true;
    }
    /* A name as the API can give it: not empty, no zero byte (lists use zero as separator). */
    bool Name(std::string &out)
    {
        return Bytes(out) && !out.empty() && out.find('\0') == std::string::npos;
    }
    bool AtEnd() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

/* Nothing when the bytes are not a profile this version wrote in full. Strict on purpose:
 * anything unexpected is damage, and damage is kept aside rather than half-read. */
std::optional<Apps> Decode(std::string_view file)
{
    if (file.size() < kHeaderSize || file.substr(0, kMagic.size()) != std::string_view(kMagic.data(), kMagic.size()))
        return std::nullopt;
    const uint32_t version = GetU32(file.substr(8));
    const uint32_t appCount = GetU32(file.substr(12));
    const uint32_t bodyLength = GetU32(file.substr(16));
    const uint32_t crc = GetU32(file.substr(kCrcOffset));
    const std::string_view body = file.substr(kHeaderSize);
    if (version != kVersion || bodyLength != body.size() ||
        Crc32(Crc32(0, file.substr(0, kCrcOffset)), body) != crc)
        return std::nullopt;

    Apps apps;
    BodyReader in(body);
    for (uint32_t a = 0; a < appCount; ++a) {
        std::string app;
        uint32_t keyCount;
        if (!in.Name(app) || !in.U32(keyCount) || keyCount == 0)
            return std::nullopt;
        Keys keys;
        for (uint32_t k = 0; k < keyCount; ++k) {
            std::string key, value;
            if (!in.Name(key) || !in.Bytes(value) || !keys.emplace(std::move(key), std::move(value)).second)
                return std::nullopt;
        }
        if (!apps.emplace(std::move(app), std::move(keys)).second)
            return std::nullopt;
    }
    if (!in.AtEnd())
        return std::nullopt;
    return apps;
}

// ---- files --------------------------------------------------------------------------------

std::atomic<ProfileFault> gFault{ProfileFault::None};

bool Faulted(ProfileFault step)
{
    if (gFault.load() != step)
        return false;
    errno = ENOSPC;
    return true;
}

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd &&o) noexcept : fd_(o.release()) {}
    UniqueFd &operator=(UniqueFd &&o) noexcept
    {
        reset(o.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

/* The exclusive lock on the companion lock file, held for the lifetime of the object. An
 * flock belongs to the open file description, so two handles of one process exclude each
 * other as two processes do. */
class FileLock {
public:
    explicit FileLock(const std::string &path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (!fd_)
            return;
        int rc;
        while ((rc = ::flock(fd_.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0)
            fd_.reset();
    }
    explicit operator bool() const { return static_cast<bool>(fd_); }

private:
    UniqueFd fd_;
};

/* What identifies one version of the file at the path. */
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime = {};

    static Stamp Of(const struct stat &st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }
    bool operator==(const Stamp &o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

bool ReadAll(int fd, std::string &out)
{
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void SyncDirectory(const std::string &dir)
{
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

/* One open profile. Everything is guarded by the mutex; the file lock is taken inside it,
 * never the other way round. */
class Profile {
public:
    explicit Profile(std::string path)
        : path_(std::move(path)), lockPath_(path_ + ".lock"), dir_(path_.substr(0, path_.rfind('/')))
    {
        if (dir_.empty())
            dir_ = "/";
    }

    bool Open()
    {
        std::lock_guard<std::mutex> g(mutex_);
        struct stat st;
        if (::stat(dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        return Load(false);
    }

    /* Runs look on the current content; the file is read again first when it changed. */
    template <class F> auto Read(F &&look)
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (Changed())
            Load(false); // when it cannot be read, the last content read is the best answer
        return look(static_cast<const Apps &>(apps_));
    }

    /* Applies change to the content as it is on disk and writes the result. */
    bool Modify(const std::function<void(Apps &)> &change)
    {
        std::lock_guard<std::mutex> g(mutex_);
        FileLock lock(lockPath_);
        if (!lock)
            return false;
        if (Changed() && !Load(true))
            return false;
        Apps next = apps_;
        change(next);
        if (next == apps_)
            return true;
        std::optional<std::string> bytes = Encode(next);
        if (!bytes || !Replace(*bytes))
            return false;
        apps_ = std::move(next);
        return true;
    }

private:
    bool Changed() const
    {
        struct stat st;
        if (::stat(path_.c_str(), &st) != 0)
            return errno == ENOENT ? held_.get() >= 0 : true;
        return !held_ || !(Stamp::Of(st) == stamp_);
    }

    /* Reads the file at the path into the cache. A damaged file is re-examined under the
     * lock, since a writer may have replaced it meanwhile, and only then moved aside. */
    bool Load(bool locked)
    {
        UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) {
            if (errno != ENOENT)
                return false;
            apps_.clear();
            held_.reset();
            return true;
        }
        struct stat st;
        std::string bytes;
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !ReadAll(fd.get(), bytes))
            return false;
        std::optional<Apps> apps = Decode(bytes);
        if (!apps) {
            if (!locked) {
                FileLock lock(lockPath_);
                return lock && Load(true);
            }
            if (!SetAside())
                return false;
            apps_.clear();
            held_.reset();
            return true;
        }
        apps_ = std::move(*apps);
        held_ = std::move(fd);
        stamp_ = Stamp::Of(st);
        return true;
    }

    /* Moves the damaged file to "<name>.corrupt-<timestamp>", never over an existing file. */
    bool SetAside()
    {
        char stamp[32];
        const time_t now = ::time(nullptr);
        struct tm tm;
        ::gmtime_r(&now, &tm);
        ::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
        const std::string aside = path_ + ".corrupt-" + stamp;
        for (int n = 0; n < 1000; ++n) {
            const std::string name = n == 0 ? aside : aside + "-" + std::to_string(n);
            if (::link(path_.c_str(), name.c_str()) == 0) {
                ::unlink(path_.c_str());
                SyncDirectory(dir_);
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    /* Writes bytes to a temporary file beside the profile and renames it over the profile.
     * On failure the old file stays untouched and the temporary file is removed. */
    bool Replace(const std::string &bytes)
    {
        std::string temp = path_ + ".tmp-XXXXXX";
        UniqueFd fd(Faulted(ProfileFault::CreateTemp) ? -1 : ::mkostemp(temp.data(), O_CLOEXEC));
        if (!fd)
            return false;
        struct stat old;
        ::fchmod(fd.get(), ::stat(path_.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0600);
        struct stat st;
        if (Faulted(ProfileFault::Write) || !WriteAll(fd.get(), bytes) ||
            Faulted(ProfileFault::Sync) || ::fsync(fd.get()) != 0 || ::fstat(fd.get(), &st) != 0 ||
            Faulted(ProfileFault::Rename) || ::rename(temp.c_str(), path_.c_str()) != 0) {
            ::unlink(temp.c_str());
            return false;
        }
        SyncDirectory(dir_);
        held_ = std::move(fd);
        stamp_ = Stamp::Of(st);
        return true;
    }

    std::mutex mutex_;
    const std::string path_, lockPath_;
    std::string dir_;
    Apps apps_;
    UniqueFd held_; // the version apps_ was read from or written as; none when absent
    Stamp stamp_;
};

// ---- handles -------------------------------------------------------------------------------

class HandleTable {
public:
    HINI Add(std::shared_ptr<Profile> profile)
    {
        std::lock_guard<std::mutex> g(mutex_);
        const HINI h = next_++;
        profiles_.emplace(h, std::move(profile));
        return h;
    }
    /* Shared, so a call in progress keeps the profile alive while another thread closes it. */
    std::shared_ptr<Profile> Find(HINI h)
    {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = profiles_.find(h);
        return it == profiles_.end() ? nullptr : it->second;
    }
    bool Remove(HINI h)
    {
        std::lock_guard<std::mutex> g(mutex_);
        return profiles_.erase(h) != 0;
    }

private:
    std::mutex mutex_;
    HINI next_ = 0x10001; // far from small integers a caller might pass by mistake
    std::map<HINI, std::shared_ptr<Profile>> profiles_;
};

/* Never destroyed: a thread that was abandoned at shutdown may still reach a profile
 * while the process runs its exit handlers. */
template <class T> union Immortal {
    T value;
    Immortal() : value() {}
    ~Immortal() {}
};

HandleTable &Handles()
{
    static Immortal<HandleTable> table;
    return table.value;
}

// ---- queries ----------------------------------------------------------------------------

/* What a query with these names asks for: a list of names, or one value. */
struct Answer {
    std::vector<const std::string *> names;
    const std::string *value = nullptr;
    bool Found() const { return value || !names.empty(); }
};

Answer Lookup(const Apps &apps, PCSZ app, PCSZ key)
{
    Answer a;
    if (!app) {
        for (const auto &entry : apps)
            a.names.push_back(&entry.first);
        return a;
    }
    auto it = apps.find(app);
    if (it == apps.end())
        return a;
    if (!key) {
        for (const auto &entry : it->second)
            a.names.push_back(&entry.first);
        return a;
    }
    auto kt = it->second.find(key);
    if (kt != it->second.end())
        a.value = &kt->second;
    return a;
}

ULONG ListSize(const std::vector<const std::string *> &names)
{
    uint64_t size = 1;
    for (const std::string *n : names)
        size += n->size() + 1;
    return size > UINT32_MAX ? UINT32_MAX : static_cast<ULONG>(size);
}

/* Whole names that fit and the final zero; the bytes used. cb must be at least 1. */
ULONG CopyList(const std::vector<const std::string *> &names, char *out, ULONG cb)
{
    ULONG used = 0;
    for (const std::string *n : names) {
        if (used + static_cast<uint64_t>(n->size()) + 2 > cb)
            break;
        std::memcpy(out + used, n->data(), n->size());
        used += static_cast<ULONG>(n->size());
        out[used++] = '\0';
    }
    out[used++] = '\0';
    return used;
}

ULONG CopyText(std::string_view text, char *out, ULONG cb)
{
    const size_t n = std::min<size_t>(text.substr(0, text.find('\0')).size(), cb - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<ULONG>(n + 1);
}

bool ValidName(PCSZ name) { return name && *name; }

/* The write of a value (or its deletion when value is empty) as a change of the content. */
BOOL Write(HINI hini, PCSZ app, PCSZ key, std::optional<std::string> value)
{
    if (!ValidName(app) || (key && !*key))
        return FALSE;
    std::shared_ptr<Profile> p = Handles().Find(hini);
    if (!p)
        return FALSE;
    return p->Modify([&](Apps &apps) {
        if (!key) {
            apps.erase(app);
        } else if (!value) {
            auto it = apps.find(app);
            if (it != apps.end()) {
                it->second.erase(key);
                if (it->second.empty())
                    apps.erase(it);
            }
        } else {
            apps[app][key] = std::move(*value);
        }
    }) ? TRUE : FALSE;
}

} // namespace

void SetProfileFault(ProfileFault fault) { gFault.store(fault); }

std::string ResolveProfileName(std::string_view name)
{
    if (name.empty())
        return {};
    const bool hasDrive = name.size() >= 2 && name[1] == ':' &&
                          ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    std::string native;
    if (!hasDrive && name.find_first_of("/\\") == std::string_view::npos) {
        if (name == "." || name == "..")
            return {};
        const std::string dir = ConfigDir();
        if (dir.empty())
            return {};
        native = dir + "/" + std::string(name);
    } else if (TranslatePath(name, native) != NO_ERROR) {
        return {};
    }
    if (native.empty() || native.back() == '/')
        return {};
    if (native.front() != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return {};
        native = std::string(cwd) + "/" + native;
    }
    const std::string base = native.substr(native.rfind('/') + 1);
    if (base == "." || base == "..")
        return {};
    return native;
}

} // namespace pm

using pm::Handles;

extern "C" {

HINI APIENTRY PrfOpenProfile(HAB, PCSZ pszFileName)
{
    try {
        if (!pszFileName)
            return NULLHANDLE;
        std::string path = pm::ResolveProfileName(pszFileName);
        if (path.empty())
            return NULLHANDLE;
        auto profile = std::make_shared<pm::Profile>(std::move(path));
        if (!profile->Open())
            return NULLHANDLE;
        return Handles().Add(std::move(profile));
    } catch (...) {
        return NULLHANDLE;
    }
}

BOOL APIENTRY PrfCloseProfile(HINI hini)
{
    return Handles().Remove(hini) ? TRUE : FALSE;
}

ULONG APIENTRY PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault,
                                     PVOID pBuffer, ULONG cchBufferMax)
{
    if (!pBuffer || cchBufferMax == 0)
        return 0;
    char *out = static_cast<char *>(pBuffer);
    out[0] = '\0';
    try {
        std::shared_ptr<pm::Profile> p = Handles().Find(hini);
        if (!p)
            return 0;
        std::optional<ULONG> copied = p->Read([&](const pm::Apps &apps) -> std::optional<ULONG> {
            pm::Answer a = pm::Lookup(apps, pszApp, pszKey);
            if (a.value)
                return pm::CopyText(*a.value, out, cchBufferMax);
            if (!a.names.empty())
                return pm::CopyList(a.names, out, cchBufferMax);
            return std::nullopt;
        });
        if (copied)
            return *copied;
        return pszDefault ? pm::CopyText(pszDefault, out, cchBufferMax) : 0;
    } catch (...) {
        out[0] = '\0';
        return 0;
    }
}

BOOL APIENTRY PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer,
                                  PULONG pcbBuffer)
{
    if (!pcbBuffer)
        return FALSE;
    const ULONG cb = *pcbBuffer;
    *pcbBuffer = 0;
    if (!pBuffer && cb != 0)
        return FALSE;
    try {
        std::shared_ptr<pm::Profile> p = Handles().Find(hini);
        if (!p)
            return FALSE;
        char *out = static_cast<char *>(pBuffer);
        return p->Read([&](const pm::Apps &apps) -> BOOL {
            pm::Answer a = pm::Lookup(apps, pszApp, pszKey);
            if (a.value) {
                const size_t n = std::min<size_t>(a.value->size(), cb);
                if (n)
                    std::memcpy(out, a.value->data(), n);
                *pcbBuffer = static_cast<ULONG>(n);
                return n == a.value->size() ? TRUE : FALSE;
            }
            if (a.names.empty() || cb == 0)
                return FALSE;
            *pcbBuffer = pm::CopyList(a.names, out, cb);
            return TRUE;
        });
    } catch (...) {
        return FALSE;
    }
}

BOOL APIENTRY PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pcbReq)
{
    if (!pcbReq)
        return FALSE;
    *pcbReq = 0;
    try {
        std::shared_ptr<pm::Profile> p = Handles().Find(hini);
        if (!p)
            return FALSE;
        return p->Read([&](const pm::Apps &apps) -> BOOL {
            pm::Answer a = pm::Lookup(apps, pszApp, pszKey);
            if (!a.Found())
                return FALSE;
            *pcbReq = a.value ? static_cast<ULONG>(a.value->size()) : pm::ListSize(a.names);
            return TRUE;
        });
    } catch (...) {
        return FALSE;
    }
}

BOOL APIENTRY PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData)
{
    try {
        std::optional<std::string> value;
        if (pszData)
            value.emplace(pszData, std::strlen(pszData) + 1);
        return pm::Write(hini, pszApp, pszKey, std::move(value));
    } catch (...) {
        return FALSE;
    }
}

BOOL APIENTRY PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pData,
                                  ULONG cbDataLen)
{
    try {
        std::optional<std::string> value;
        if (pData)
            value.emplace(static_cast<const char *>(pData), cbDataLen);
        return pm::Write(hini, pszApp, pszKey, std::move(value));
    } catch (...) {
        return FALSE;
    }
}

} // extern "C"
