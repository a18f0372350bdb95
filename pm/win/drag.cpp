/* Dropping files on a window: the DRAGINFO / DRAGITEM structures and their string handles,
 * built from what the toolkit's drag carries, and the drop target that asks the window. */
#include "pm/win/drag_internal.h"

#include "pm/display/widgetwin.h"
#include "pm/dos/dosfile.h"
#include "pm/win/cp850.h"
#include "pm/win/win_internal.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string_view>

namespace pm {
namespace {

static_assert(sizeof(DRAGINFO) % alignof(DRAGITEM) == 0,
              "the items follow the DRAGINFO without a gap");

constexpr char kFileMechanism[] = "<DRM_OS2FILE,DRF_UNKNOWN>";
constexpr char kOtherMechanism[] = "<DRM_UNKNOWN,DRF_UNKNOWN>";
constexpr char kTextMechanism[] = "<DRM_UNKNOWN,DRF_TEXT>";

/* String handles and the DRAGINFOs handed out. Handles are never reused, so a stale one
 * finds nothing instead of somebody else's string. */
struct Registry {
    std::mutex mu;
    std::map<HSTR, std::string> strings;
    HSTR next = 1;
    std::set<const DRAGINFO *> infos;
};

Registry &TheRegistry()
{
    static Registry r;
    return r;
}

bool IsLive(const DRAGINFO *p)
{
    Registry &r = TheRegistry();
    std::lock_guard lk(r.mu);
    return r.infos.count(p) != 0;
}

HSTR AddString(std::string s)
{
    Registry &r = TheRegistry();
    std::lock_guard lk(r.mu);
    const HSTR h = r.next++;
    r.strings.emplace(h, std::move(s));
    return h;
}

/* One dragged object as this system sees it. */
struct ItemSpec {
    std::string type = "DRT_UNKNOWN";
    std::string rmf = kOtherMechanism;
    std::optional<std::string> container, source; /* code page 850 */
};

/* A local file named by url, split the way the file manager names it: the directory with
 * its trailing separator and the name. Nothing for anything else: another host, a name code
 * page 850 cannot hold (it would name another file), or one longer than a full name may be. */
std::optional<ItemSpec> LocalFileItem(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    std::string path = url.path(QUrl::FullyDecoded).toStdString();
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back(); /* a directory is dropped by its own name */
    const std::size_t slash = path.rfind('/');
    if (slash + 1 >= path.size())
        return std::nullopt; /* the root has no name of its own */
    const std::string cp = cp850::FromUtf8(path);
    if (cp850::ToUtf8(cp) != path || cp.size() >= CCHMAXPATH)
        return std::nullopt;
    /* Code page 850 has one byte per character, and '/' is itself, so the split holds. */
    const std::size_t cut = cp.rfind('/') + 1;
    ItemSpec item;
    item.rmf = kFileMechanism;
    item.container = cp.substr(0, cut);
    item.source = cp.substr(cut);
    return item;
}

std::vector<ItemSpec> ItemsOf(const QMimeData *mime)
{
    std::vector<ItemSpec> items;
    if (mime != nullptr && mime->hasUrls()) {
        for (const QUrl &url : mime->urls())
            items.push_back(LocalFileItem(url).value_or(ItemSpec{}));
    }
    if (items.empty()) {
        ItemSpec other;
        if (mime != nullptr && mime->hasText()) {
            other.type = "DRT_TEXT";
            other.rmf = kTextMechanism;
        }
        items.push_back(std::move(other));
    }
    return items;
}

USHORT OperationOfKeys(Qt::KeyboardModifiers m)
{
    const bool ctrl = m & Qt::ControlModifier, shift = m & Qt::ShiftModifier;
    if (ctrl && shift)
        return DO_LINK;
    if (ctrl)
        return DO_COPY;
    if (shift)
        return DO_MOVE;
    return DO_DEFAULT;
}

USHORT SupportedOps(Qt::DropActions a)
{
    USHORT ops = 0;
    if (a & Qt::CopyAction)
        ops |= DO_COPYABLE;
    if (a & Qt::MoveAction)
        ops |= DO_MOVEABLE;
    if (a & Qt::LinkAction)
        ops |= DO_LINKABLE;
    return ops;
}

/* The DRAGINFO of one message: registered while it lives, released with its string handles
 * when the message has returned, whatever the window did with them. */
class DragInfoBlock {
public:
    DragInfoBlock(const QDropEvent &e, const QWidget &widget)
    {
        const std::vector<ItemSpec> specs = ItemsOf(e.mimeData());
        const std::size_t n = specs.size();
        const std::size_t bytes = sizeof(DRAGINFO) + n * sizeof(DRAGITEM);
        storage_ = std::make_unique<std::byte[]>(bytes);
        info_ = new (storage_.get()) DRAGINFO{};
        auto *items = reinterpret_cast<PDRAGITEM>(storage_.get() + sizeof(DRAGINFO));
        for (std::size_t i = 0; i < n; ++i)
            new (items + i) DRAGITEM{};

        const QPoint g = widget.mapToGlobal(e.position().toPoint());
        info_->cbDraginfo = static_cast<ULONG>(bytes);
        info_->cbDragitem = sizeof(DRAGITEM);
        info_->usOperation = OperationOfKeys(e.modifiers());
        info_->hwndSource = NULLHANDLE;
        info_->xDrop = static_cast<SHORT>(g.x());
        info_->yDrop = static_cast<SHORT>(DesktopHeight() - 1 - g.y());
        info_->cditem = static_cast<USHORT>(n);
        const USHORT ops = SupportedOps(e.possibleActions());
        for (std::size_t i = 0; i < n; ++i) {
            const ItemSpec &s = specs[i];
            DRAGITEM &it = items[i];
            it.ulItemID = static_cast<ULONG>(i);
            it.hstrType = Own(s.type);
            it.hstrRMF = Own(s.rmf);
            if (s.container)
                it.hstrContainerName = Own(*s.container);
            if (s.source) {
                it.hstrSourceName = Own(*s.source);
                it.hstrTargetName = Own(*s.source);
            }
            it.fsSupportedOps = ops;
        }
        Registry &r = TheRegistry();
        std::lock_guard lk(r.mu);
        r.infos.insert(info_);
    }
    ~DragInfoBlock()
    {
        Registry &r = TheRegistry();
        std::lock_guard lk(r.mu);
        r.infos.erase(info_);
        for (HSTR h : owned_)
            r.strings.erase(h);
    }
    DragInfoBlock(const DragInfoBlock &) = delete;
    DragInfoBlock &operator=(const DragInfoBlock &) = delete;

    PDRAGINFO get() const { return info_; }

private:
    HSTR Own(std::string s)
    {
        const HSTR h = AddString(std::move(s));
        owned_.push_back(h);
        return h;
    }

    std::unique_ptr<std::byte[]> storage_;
    PDRAGINFO info_ = nullptr;
    std::vector<HSTR> owned_;
};

/* The toolkit's action for the operation the window answered; NoAction when the drag does
 * not allow it. */
Qt::DropAction ActionOf(USHORT op, const QDropEvent &e)
{
    Qt::DropAction a = Qt::IgnoreAction;
    switch (op) {
    case DO_COPY:
        a = Qt::CopyAction;
        break;
    case DO_MOVE:
        a = Qt::MoveAction;
        break;
    case DO_LINK:
        a = Qt::LinkAction;
        break;
    case DO_DEFAULT:
        a = e.proposedAction();
        break;
    default:
        break;
    }
    return (e.possibleActions() & a) ? a : Qt::IgnoreAction;
}

/* ---- rendering mechanisms and formats ------------------------------------------------ */

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> SplitList(std::string_view s)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t comma = s.find(',');
        parts.push_back(Trim(s.substr(0, comma)));
        if (comma == std::string_view::npos)
            return parts;
        s.remove_prefix(comma + 1);
    }
}

bool Matches(std::string_view have, PCSZ want)
{
    return want == nullptr || have == want;
}

/* True when the list offers (mech, fmt); false also for a list that does not parse. */
bool OffersRmf(std::string_view rmf, PCSZ mech, PCSZ fmt)
{
    for (;;) {
        rmf = Trim(rmf);
        while (!rmf.empty() && rmf.front() == ',')
            rmf = Trim(rmf.substr(1));
        if (rmf.empty())
            return false;
        if (rmf.front() == '<') {
            const std::size_t end = rmf.find('>');
            if (end == std::string_view::npos)
                return false;
            const auto pair = SplitList(rmf.substr(1, end - 1));
            if (pair.size() != 2)
                return false;
            if (Matches(pair[0], mech) && Matches(pair[1], fmt))
                return true;
            rmf.remove_prefix(end + 1);
        } else if (rmf.front() == '(') {
            const std::size_t close1 = rmf.find(')');
            if (close1 == std::string_view::npos)
                return false;
            const auto mechs = SplitList(rmf.substr(1, close1 - 1));
            std::string_view rest = Trim(rmf.substr(close1 + 1));
            if (rest.empty() || (rest.front() != 'x' && rest.front() != 'X'))
                return false;
            rest = Trim(rest.substr(1));
            if (rest.empty() || rest.front() != '(')
                return false;
            const std::size_t close2 = rest.find(')');
            if (close2 == std::string_view::npos)
                return false;
            const auto fmts = SplitList(rest.substr(1, close2 - 1));
            for (std::string_view m : mechs)
                for (std::string_view f : fmts)
                    if (Matches(m, mech) && Matches(f, fmt))
                        return true;
            rmf = rest.substr(close2 + 1);
        } else {
            return false;
        }
    }
}

} // namespace

/* ---- the drop target ---------------------------------------------------------------- */

void DropTarget::Ask(QDragMoveEvent *e)
{
    droppable_ = false;
    action_ = Qt::IgnoreAction;
    QPointer<QWidget> alive = widget_;
    USHORT indicator = DOR_NODROP, op = 0;
    {
        DragInfoBlock block(*e, *widget_);
        const QPoint g = widget_->mapToGlobal(e->position().toPoint());
        const MRESULT r =
            WinSendMsg(hwnd_, DM_DRAGOVER, MPFROMP(block.get()),
                       MPFROM2SHORT(g.x(), DesktopHeight() - 1 - g.y()));
        indicator = SHORT1FROMMR(r);
        op = SHORT2FROMMR(r);
    }
    if (!alive) { /* the window went while it was asked */
        e->ignore();
        return;
    }
    if (indicator == DOR_NEVERDROP)
        never_ = true;
    const Qt::DropAction action = indicator == DOR_DROP ? ActionOf(op, *e) : Qt::IgnoreAction;
    if (action != Qt::IgnoreAction) {
        droppable_ = true;
        action_ = action;
        e->setDropAction(action);
        e->accept();
    } else if (never_) {
        e->ignore();
    } else {
        /* Not here, but ask again as the pointer moves. */
        e->setDropAction(Qt::IgnoreAction);
        e->accept();
    }
}

void DropTarget::Enter(QDragEnterEvent *e)
{
    never_ = false;
    droppable_ = false;
    Ask(e);
}

void DropTarget::Move(QDragMoveEvent *e)
{
    if (never_) {
        e->ignore();
        return;
    }
    Ask(e);
}

void DropTarget::Leave(QDragLeaveEvent *e)
{
    never_ = false;
    droppable_ = false;
    e->accept();
}

void DropTarget::Drop(QDropEvent *e)
{
    const bool take = droppable_ && !never_;
    const auto action = static_cast<Qt::DropAction>(action_);
    never_ = false;
    droppable_ = false;
    if (!take || !(e->possibleActions() & action)) {
        e->ignore();
        return;
    }
    /* Taken before the window sees it: what the window does with the drop is its own, and
     * the window may be gone when it returns. */
    e->setDropAction(action);
    e->accept();
    DragInfoBlock block(*e, *widget_);
    WinSendMsg(hwnd_, DM_DROP, MPFROMP(block.get()), MPVOID);
}

/* ---- the test kit ------------------------------------------------------------------- */

namespace testkit {

DropOutcome InjectUrlDrop(HWND hwnd, std::vector<std::string> urls, std::string text,
                          ULONG modifiers)
{
    DropOutcome out;
    RunOnDisplayThread([&] {
        QPointer<QWidget> w = FaceOf(hwnd);
        if (!w)
            return;
        out.delivered = true;
        QMimeData mime;
        QList<QUrl> list;
        for (const std::string &u : urls)
            list.push_back(QUrl(QString::fromStdString(u)));
        if (!list.isEmpty())
            mime.setUrls(list);
        if (!text.empty())
            mime.setText(QString::fromStdString(text));
        Qt::KeyboardModifiers keys;
        if (modifiers & KC_SHIFT)
            keys |= Qt::ShiftModifier;
        if (modifiers & KC_CTRL)
            keys |= Qt::ControlModifier;
        const Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        const QPoint at(w->width() / 2, w->height() / 2);

        QDragEnterEvent enter(at, possible, &mime, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(w, &enter);
        out.enterAccepted = enter.isAccepted();
        if (!w)
            return;
        QDragMoveEvent move(at, possible, &mime, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(w, &move);
        if (!w)
            return;
        QDropEvent drop(QPointF(at), possible, &mime, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(w, &drop);
        if (!drop.isAccepted())
            return;
        switch (drop.dropAction()) {
        case Qt::CopyAction:
            out.operation = DO_COPY;
            break;
        case Qt::MoveAction:
            out.operation = DO_MOVE;
            break;
        case Qt::LinkAction:
            out.operation = DO_LINK;
            break;
        default:
            break;
        }
    });
    return out;
}

DropOutcome InjectFileDrop(HWND hwnd, std::vector<std::string> paths, ULONG modifiers)
{
    std::vector<std::string> urls;
    for (const std::string &p : paths)
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)).toString().toStdString());
    return InjectUrlDrop(hwnd, std::move(urls), {}, modifiers);
}

} // namespace testkit
} // namespace pm

/* ---- the API ------------------------------------------------------------------------ */

using pm::IsLive;
using pm::TheRegistry;

extern "C" BOOL APIENTRY DrgAccessDraginfo(PDRAGINFO pdinfo)
{
    return IsLive(pdinfo);
}

extern "C" BOOL APIENTRY DrgFreeDraginfo(PDRAGINFO pdinfo)
{
    /* Released by the layer when the message returns; a second free is harmless. */
    return IsLive(pdinfo);
}

extern "C" ULONG APIENTRY DrgQueryDragitemCount(PDRAGINFO pdinfo)
{
    return IsLive(pdinfo) ? pdinfo->cditem : 0;
}

extern "C" PDRAGITEM APIENTRY DrgQueryDragitemPtr(PDRAGINFO pdinfo, ULONG i)
{
    if (!IsLive(pdinfo) || i >= pdinfo->cditem)
        return nullptr;
    auto *first = reinterpret_cast<PDRAGITEM>(reinterpret_cast<std::byte *>(pdinfo) +
                                              sizeof(DRAGINFO));
    return first + i;
}

extern "C" HSTR APIENTRY DrgAddStrHandle(PCSZ psz)
{
    return psz == nullptr ? NULLHANDLE : pm::AddString(psz);
}

extern "C" BOOL APIENTRY DrgDeleteStrHandle(HSTR hstr)
{
    pm::Registry &r = TheRegistry();
    std::lock_guard lk(r.mu);
    return r.strings.erase(hstr) != 0;
}

extern "C" BOOL APIENTRY DrgDeleteDraginfoStrHandles(PDRAGINFO pdinfo)
{
    const ULONG n = DrgQueryDragitemCount(pdinfo);
    if (!IsLive(pdinfo))
        return FALSE;
    for (ULONG i = 0; i < n; ++i) {
        const DRAGITEM &it = *DrgQueryDragitemPtr(pdinfo, i);
        for (HSTR h : {it.hstrType, it.hstrRMF, it.hstrContainerName, it.hstrSourceName,
                       it.hstrTargetName})
            if (h != NULLHANDLE)
                DrgDeleteStrHandle(h);
    }
    return TRUE;
}

extern "C" ULONG APIENTRY DrgQueryStrName(HSTR hstr, ULONG cbBuffer, PSZ pBuffer)
{
    if (pBuffer == nullptr || cbBuffer == 0)
        return 0;
    pm::Registry &r = TheRegistry();
    std::lock_guard lk(r.mu);
    const auto found = r.strings.find(hstr);
    if (found == r.strings.end()) {
        pBuffer[0] = '\0';
        return 0;
    }
    const std::size_t n = std::min<std::size_t>(found->second.size(), cbBuffer - 1);
    std::memcpy(pBuffer, found->second.data(), n);
    pBuffer[n] = '\0';
    return static_cast<ULONG>(n);
}

extern "C" ULONG APIENTRY DrgQueryStrNameLen(HSTR hstr)
{
    pm::Registry &r = TheRegistry();
    std::lock_guard lk(r.mu);
    const auto found = r.strings.find(hstr);
    return found == r.strings.end() ? 0 : static_cast<ULONG>(found->second.size());
}

extern "C" BOOL APIENTRY DrgVerifyRMF(PDRAGITEM pditem, PCSZ pszMech, PCSZ pszFmt)
{
    if (pditem == nullptr)
        return FALSE;
    std::string rmf;
    {
        pm::Registry &r = TheRegistry();
        std::lock_guard lk(r.mu);
        const auto found = r.strings.find(pditem->hstrRMF);
        if (found == r.strings.end())
            return FALSE;
        rmf = found->second;
    }
    return pm::OffersRmf(rmf, pszMech, pszFmt);
}
