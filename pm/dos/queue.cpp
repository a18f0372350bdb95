/* Queues over Unix datagram sockets in the private runtime directory. */
#include "pm/dos/dosqueue.h"
#include "pm/dos/dosmem.h"
#include "pm/dos/mem_internal.h"
#include "pm/env.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

/* The datagram: this header, then the element's bytes. */
struct Wire {
    std::uint32_t magic;
    std::uint32_t request;
    std::int32_t length;   /* signed, as written */
    std::uint32_t priority;
    std::uint32_t pid;     /* the writer's own word; the kernel's credentials win when present */
};
constexpr std::uint32_t kMagic = 0x51565431; /* "1TVQ" */
constexpr std::size_t kMaxElement = 60 * 1024;  /* what one datagram carries safely */
constexpr int kStallMillis = 1000;
constexpr const char kPrefix[] = "\\QUEUES\\";
constexpr std::size_t kPrefixLen = sizeof kPrefix - 1;

/* A connection to a queue's socket, and which socket file it was made to. */
struct Conn {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    timespec ctim{};
    PID owner = 0;
    std::atomic<bool> stalled{false};
    Conn() = default;
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;
    ~Conn()
    {
        if (fd >= 0)
            close(fd);
    }
    bool Same(const struct stat &st) const
    {
        return st.st_dev == dev && st.st_ino == ino && st.st_ctim.tv_sec == ctim.tv_sec &&
               st.st_ctim.tv_nsec == ctim.tv_nsec;
    }
};

/* A queue this process opened; one per name and runtime directory, kept for the life of the
 * process so that repeated opens reuse it. */
struct Client {
    std::string name;    /* upper case, as "\QUEUES\..." */
    std::string envKey;  /* XDG_RUNTIME_DIR when the path was made */
    std::string path;
    HQUEUE handle = 0;
    std::uint64_t opens = 0;
    std::shared_ptr<Conn> conn;
    /* The socket file last found without a live owner: while it stands there unchanged, the
     * answer is known without trying to connect again. */
    bool deadKnown = false;
    dev_t deadDev = 0;
    ino_t deadIno = 0;
    timespec deadCtim{};
    void MarkDead(const struct stat &st)
    {
        deadKnown = true;
        deadDev = st.st_dev;
        deadIno = st.st_ino;
        deadCtim = st.st_ctim;
    }
    bool KnownDead(const struct stat &st) const
    {
        return deadKnown && st.st_dev == deadDev && st.st_ino == deadIno &&
               st.st_ctim.tv_sec == deadCtim.tv_sec && st.st_ctim.tv_nsec == deadCtim.tv_nsec;
    }
};

/* A queue this process owns. */
struct Owner {
    std::string path;
    std::string pidPath;
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    std::mutex readLock;
    std::vector<char> buffer; /* one datagram, under readLock */
    std::shared_ptr<Conn> self; /* for the owner's own writes, made on the first one */
    Owner() = default;
    Owner(const Owner &) = delete;
    Owner &operator=(const Owner &) = delete;
    ~Owner()
    {
        if (fd >= 0)
            close(fd);
    }
};

struct Queues {
    std::mutex lock;
    std::vector<std::unique_ptr<Client>> clients;
    std::map<HQUEUE, std::shared_ptr<Owner>> owners;
    HQUEUE next = 1;
};

Queues &Q()
{
    alignas(Queues) static unsigned char storage[sizeof(Queues)];
    static Queues *q = ::new (static_cast<void *>(storage)) Queues;
    return *q;
}

/* This process's id without a system call per element; a forked child learns its own. */
std::atomic<pid_t> gPid{0};

PID OurPid()
{
    pid_t p = gPid.load(std::memory_order_relaxed);
    if (p == 0) {
        static const bool registered = [] {
            pthread_atfork(nullptr, nullptr, [] { gPid.store(0, std::memory_order_relaxed); });
            return true;
        }();
        (void)registered;
        p = getpid();
        gPid.store(p, std::memory_order_relaxed);
    }
    return static_cast<PID>(p);
}

char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

/* "\QUEUES\" and then components separated by backslashes: none empty, none "." and no ".."
 * anywhere, no '/', no control characters. Checked without allocating. */
bool ValidName(PCSZ name)
{
    if (!name)
        return false;
    for (std::size_t i = 0; i < kPrefixLen; ++i)
        if (Upper(name[i]) != kPrefix[i])
            return false;
    const char *rest = name + kPrefixLen;
    if (!*rest || std::strstr(rest, ".."))
        return false;
    const char *comp = rest;
    for (const char *p = rest;; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\\' || c == '\0') {
            std::size_t len = static_cast<std::size_t>(p - comp);
            if (len == 0 || (len == 1 && comp[0] == '.'))
                return false;
            if (c == '\0')
                return true;
            comp = p + 1;
        } else if (c == '/' || c < 0x20 || c == 0x7f) {
            return false;
        }
    }
}

bool SameName(const std::string &canon, PCSZ name)
{
    std::size_t i = 0;
    for (; name[i]; ++i)
        if (i >= canon.size() || Upper(name[i]) != canon[i])
            return false;
    return i == canon.size();
}

const char *EnvKey()
{
    const char *v = std::getenv("XDG_RUNTIME_DIR");
    return v ? v : "";
}

/* RuntimeDir()/QUEUES/REST with backslashes as slashes; empty without a runtime directory. */
std::string QueuePath(PCSZ name)
{
    std::string dir = pm::RuntimeDir();
    if (dir.empty())
        return {};
    std::string path = dir + "/QUEUES/";
    for (const char *p = name + kPrefixLen; *p; ++p)
        path += (*p == '\\') ? '/' : Upper(*p);
    return path;
}

bool FillAddr(const std::string &path, sockaddr_un *sa)
{
    std::memset(sa, 0, sizeof *sa);
    sa->sun_family = AF_UNIX;
    if (path.size() >= sizeof sa->sun_path)
        return false;
    std::memcpy(sa->sun_path, path.c_str(), path.size() + 1);
    return true;
}

PID ReadPid(const std::string &pidPath)
{
    int fd = open(pidPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buf[32] = {};
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return 0;
    unsigned long v = std::strtoul(buf, nullptr, 10);
    return v > 0x7FFFFFFFul ? 0 : static_cast<PID>(v);
}

bool WritePid(const std::string &pidPath)
{
    std::string tmp = pidPath + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::string text = std::to_string(getpid()) + "\n";
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = (close(fd) == 0) && ok;
    if (!ok || rename(tmp.c_str(), pidPath.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

/* Connects to the socket at path, which stat found as st. Nothing when nobody listens. */
std::shared_ptr<Conn> Connect(const std::string &path, const struct stat &st)
{
    sockaddr_un sa;
    if (!FillAddr(path, &sa))
        return nullptr;
    auto c = std::make_shared<Conn>();
    c->fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (c->fd < 0 || connect(c->fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
        return nullptr;
    timeval wait{kStallMillis / 1000, (kStallMillis % 1000) * 1000};
    setsockopt(c->fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    c->dev = st.st_dev;
    c->ino = st.st_ino;
    c->ctim = st.st_ctim;
    c->owner = ReadPid(path + ".pid");
    return c;
}

/* Makes the parent directories of a queue path below the runtime directory. */
bool MakeParents(const std::string &path, std::size_t from)
{
    for (std::size_t pos = path.find('/', from); pos != std::string::npos;
         pos = path.find('/', pos + 1)) {
        std::string dir = path.substr(0, pos);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

/* Holds an exclusive lock on a queue's directory while its socket is made or removed, so
 * that two processes replacing a stale socket cannot remove each other's new one. */
class DirLock {
public:
    explicit DirLock(const std::string &path)
    {
        std::string dir = path.substr(0, path.rfind('/'));
        fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~DirLock()
    {
        if (fd_ >= 0)
            close(fd_); // releases the lock
    }
    DirLock(const DirLock &) = delete;
    DirLock &operator=(const DirLock &) = delete;
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

Client *FindClientByHandle(HQUEUE hq)
{
    for (auto &c : Q().clients)
        if (c->handle == hq)
            return c.get();
    return nullptr;
}

/* The |length| bytes at pb must lie within one committed block of this process. */
bool BytesReadable(PVOID pb, std::size_t n)
{
    if (n == 0)
        return true;
    if (!pb)
        return false;
    if (auto b = pm::mem::Lookup(pb)) {
        auto a = reinterpret_cast<std::uintptr_t>(pb);
        return b->alive && (b->flags & PAG_COMMIT) && (b->flags & (PAG_READ | PAG_WRITE)) &&
               b->base + b->size - a >= n;
    }
    ULONG cb = 0, flags = 0;
    return DosQueryMem(pb, &cb, &flags) == NO_ERROR && (flags & PAG_COMMIT) && cb >= n;
}

APIRET SendElement(Conn &c, const Wire &w, PVOID pb, std::size_t n)
{
    iovec iov[2] = {{const_cast<Wire *>(&w), sizeof w}, {pb, n}};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = n ? 2 : 1;
    for (;;) {
        // A full queue makes the send wait, up to the socket's time-out; once the owner has let
        // a writer wait in vain, later writers do not wait until one gets through again.
        bool stalled = c.stalled.load(std::memory_order_relaxed);
        ssize_t r = sendmsg(c.fd, &msg, MSG_NOSIGNAL | (stalled ? MSG_DONTWAIT : 0));
        if (r >= 0) {
            if (stalled)
                c.stalled.store(false, std::memory_order_relaxed);
            return NO_ERROR;
        }
        switch (errno) {
        case EINTR:
            continue;
        case EAGAIN:
            c.stalled.store(true, std::memory_order_relaxed);
            return ERROR_QUE_NO_MEMORY;
        case ECONNREFUSED:
        case ENOTCONN:
        case ENOENT:
            return ERROR_QUE_NAME_NOT_EXIST;
        case EPIPE:
        case ECONNRESET:
            return ERROR_BROKEN_PIPE;
        default:
            return ERROR_QUE_NO_MEMORY;
        }
    }
}

} // namespace

extern "C" {

APIRET APIENTRY DosCreateQueue(PHQUEUE phq, ULONG priority, PCSZ pszName)
{
    if (!phq || (priority & ~QUE_CONVERT_ADDRESS))
        return ERROR_INVALID_PARAMETER;
    if (!ValidName(pszName))
        return ERROR_QUE_INVALID_NAME;
    std::string path = QueuePath(pszName);
    if (path.empty())
        return ERROR_ACCESS_DENIED;
    sockaddr_un sa;
    if (!FillAddr(path, &sa))
        return ERROR_QUE_INVALID_NAME;
    if (!MakeParents(path, pm::RuntimeDir().size() + 1))
        return ERROR_ACCESS_DENIED;

    DirLock dirLock(path);
    if (!dirLock.ok())
        return ERROR_ACCESS_DENIED;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISSOCK(st.st_mode) && Connect(path, st))
            return ERROR_QUE_DUPLICATE;
        unlink(path.c_str()); // left behind by an owner that is gone
    }
    auto owner = std::make_shared<Owner>();
    owner->path = path;
    owner->pidPath = path + ".pid";
    // The pid file goes first, so that whoever finds the socket also finds its owner.
    if (!WritePid(owner->pidPath))
        return ERROR_ACCESS_DENIED;
    owner->fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (owner->fd < 0)
        return ERROR_QUE_NO_MEMORY;
    int on = 1;
    setsockopt(owner->fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    int rcvbuf = 1 << 20;
    setsockopt(owner->fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    if (bind(owner->fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        lstat(path.c_str(), &st) != 0) {
        unlink(owner->pidPath.c_str());
        return ERROR_QUE_NO_MEMORY;
    }
    owner->dev = st.st_dev;
    owner->ino = st.st_ino;

    std::lock_guard g(Q().lock);
    HQUEUE h = Q().next++;
    Q().owners.emplace(h, std::move(owner));
    *phq = h;
    return NO_ERROR;
}

APIRET APIENTRY DosOpenQueue(PPID ppid, PHQUEUE phq, PCSZ pszName)
{
    if (!ppid || !phq)
        return ERROR_INVALID_PARAMETER;
    if (!ValidName(pszName))
        return ERROR_QUE_NAME_NOT_EXIST;
    std::lock_guard g(Q().lock);
    const char *env = EnvKey();
    Client *client = nullptr;
    for (auto &c : Q().clients)
        if (c->envKey == env && SameName(c->name, pszName)) {
            client = c.get();
            break;
        }
    if (!client) {
        std::string path = QueuePath(pszName);
        if (path.empty())
            return ERROR_QUE_NAME_NOT_EXIST;
        auto c = std::make_unique<Client>();
        for (const char *p = pszName; *p; ++p)
            c->name += Upper(*p);
        c->envKey = env;
        c->path = std::move(path);
        c->handle = Q().next++;
        client = c.get();
        Q().clients.push_back(std::move(c));
    }
    // The one lookup that decides whether anybody owns the queue.
    struct stat st;
    if (stat(client->path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        client->conn.reset();
        return ERROR_QUE_NAME_NOT_EXIST;
    }
    if (client->KnownDead(st))
        return ERROR_QUE_NAME_NOT_EXIST;
    // A connection to a socket whose owner has died still looks the same from here; the
    // owner's process tells.
    if (client->conn && client->conn->Same(st) && client->conn->owner != 0 &&
        client->conn->owner != OurPid() &&
        kill(static_cast<pid_t>(client->conn->owner), 0) != 0 && errno == ESRCH) {
        client->conn.reset();
        client->MarkDead(st);
        return ERROR_QUE_NAME_NOT_EXIST;
    }
    if (!client->conn || !client->conn->Same(st)) {
        client->conn = Connect(client->path, st);
        if (!client->conn) {
            client->MarkDead(st);
            return ERROR_QUE_NAME_NOT_EXIST;
        }
    }
    ++client->opens;
    *ppid = client->conn->owner;
    *phq = client->handle;
    return NO_ERROR;
}

APIRET APIENTRY DosCloseQueue(HQUEUE hq)
{
    std::shared_ptr<Owner> owner;
    {
        std::lock_guard g(Q().lock);
        if (Client *c = FindClientByHandle(hq)) {
            if (c->opens == 0)
                return ERROR_QUE_INVALID_HANDLE;
            if (--c->opens == 0)
                c->conn.reset();
            return NO_ERROR;
        }
        auto it = Q().owners.find(hq);
        if (it == Q().owners.end())
            return ERROR_QUE_INVALID_HANDLE;
        owner = std::move(it->second);
        Q().owners.erase(it);
    }
    // Remove the socket and the pid file only while they are still this owner's: a later
    // owner may already have replaced a socket that was removed behind our back.
    DirLock dirLock(owner->path);
    struct stat st;
    if (lstat(owner->path.c_str(), &st) == 0 && st.st_dev == owner->dev &&
        st.st_ino == owner->ino) {
        unlink(owner->path.c_str());
        unlink(owner->pidPath.c_str());
    }
    return NO_ERROR;
}

APIRET APIENTRY DosWriteQueue(HQUEUE hq, ULONG ulRequest, ULONG cbData, PVOID pbData,
                              ULONG priority)
{
    std::shared_ptr<Conn> conn;
    bool ownQueue = false;
    {
        std::lock_guard g(Q().lock);
        if (Client *c = FindClientByHandle(hq)) {
            if (c->opens == 0 || !c->conn)
                return c->opens == 0 ? ERROR_QUE_INVALID_HANDLE : ERROR_QUE_NAME_NOT_EXIST;
            conn = c->conn;
            ownQueue = conn->owner == OurPid();
        } else {
            auto it = Q().owners.find(hq);
            if (it == Q().owners.end())
                return ERROR_QUE_INVALID_HANDLE;
            Owner &o = *it->second;
            if (!o.self) {
                struct stat st;
                if (stat(o.path.c_str(), &st) != 0)
                    return ERROR_QUE_NAME_NOT_EXIST;
                o.self = Connect(o.path, st);
                if (!o.self)
                    return ERROR_QUE_NAME_NOT_EXIST;
            }
            conn = o.self;
            ownQueue = true;
        }
    }
    LONG length = static_cast<LONG>(cbData);
    std::size_t n = length < 0 ? static_cast<std::size_t>(-static_cast<std::int64_t>(length))
                               : static_cast<std::size_t>(length);
    if (n > kMaxElement)
        return ERROR_QUE_NO_MEMORY;
    if (!BytesReadable(pbData, n))
        return ERROR_INVALID_ADDRESS;
    Wire w{kMagic, ulRequest, length, priority, OurPid()};
    APIRET rc = SendElement(*conn, w, pbData, n);
    if (rc == NO_ERROR && ownQueue && pbData)
        DosFreeMem(pbData); // the bytes travel in the element; nobody else will free the block
    return rc;
}

APIRET APIENTRY DosReadQueue(HQUEUE hq, PREQUESTDATA pRequest, PULONG pcbData, PPVOID ppbuf,
                             ULONG element, BOOL fWait, PBYTE ppriority, HEV hev)
{
    if (!pRequest || !pcbData || !ppbuf || !ppriority ||
        (fWait != DCWW_WAIT && fWait != DCWW_NOWAIT))
        return ERROR_INVALID_PARAMETER;
    std::shared_ptr<Owner> owner;
    {
        std::lock_guard g(Q().lock);
        auto it = Q().owners.find(hq);
        if (it == Q().owners.end())
            return FindClientByHandle(hq) ? ERROR_QUE_PROC_NOT_OWNED : ERROR_QUE_INVALID_HANDLE;
        owner = it->second;
    }
    if (element != 0)
        return ERROR_QUE_ELEMENT_NOT_EXIST;
    if (hev != 0)
        return ERROR_NOT_SUPPORTED;

    std::lock_guard readGuard(owner->readLock);
    if (owner->buffer.empty())
        owner->buffer.resize(kMaxElement + 1);
    for (;;) {
        // One receive into the owner's buffer; a datagram larger than any element we send is
        // cut (MSG_TRUNC tells) and dropped below.
        Wire w{};
        iovec iov[2] = {{&w, sizeof w}, {owner->buffer.data(), owner->buffer.size()}};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = 2;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t got = recvmsg(owner->fd, &msg,
                              MSG_CMSG_CLOEXEC | (fWait == DCWW_NOWAIT ? MSG_DONTWAIT : 0));
        if (got < 0) {
            if (errno == EAGAIN)
                return ERROR_QUE_EMPTY;
            if (errno == EINTR)
                return ERROR_INTERRUPT;
            return ERROR_BROKEN_PIPE;
        }
        std::size_t n = static_cast<std::size_t>(got) > sizeof w
                            ? static_cast<std::size_t>(got) - sizeof w : 0;
        bool valid = !(msg.msg_flags & MSG_TRUNC) && static_cast<std::size_t>(got) >= sizeof w &&
                     w.magic == kMagic;
        if (valid) {
            std::int64_t len = w.length;
            valid = static_cast<std::size_t>(len < 0 ? -len : len) == n;
        }
        if (!valid)
            continue; // not an element of ours (short, foreign or oversized): read on
        PVOID buf = pm::mem::AllocHeapBlock(n ? n : 1, PAG_READ | PAG_WRITE);
        if (!buf)
            return ERROR_QUE_NO_MEMORY;
        if (n)
            std::memcpy(buf, owner->buffer.data(), n);
        PID pid = w.pid;
        for (cmsghdr *cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm))
            if (cm->cmsg_level == SOL_SOCKET && cm->cmsg_type == SCM_CREDENTIALS) {
                ucred cred;
                std::memcpy(&cred, CMSG_DATA(cm), sizeof cred);
                pid = static_cast<PID>(cred.pid);
            }
        pRequest->pid = pid;
        pRequest->ulData = w.request;
        *pcbData = static_cast<ULONG>(w.length);
        *ppbuf = buf;
        *ppriority = static_cast<BYTE>(w.priority);
        return NO_ERROR;
    }
}

} // extern "C"
