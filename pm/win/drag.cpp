/* Dropping files on a window: the DRAGINFO / DRAGITEM structures and their string handles,
 * built from the dragged items the display's drop target (pm/display/droptarget.cpp) finds in
 * what the toolkit's drag carries. */
#include "pm/win/drag_internal.h"

#include "pm/dos/dosfile.h"
#include "pm/win/cp850.h"
#include "pm/win/win_internal.h"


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

// DragInfoBlock puts both structures in one byte buffer and finds the first item at
// sizeof(DRAGINFO). Were that size not a multiple of the item's alignment, the items would be
// misaligned there.
static_assert(sizeof(DRAGINFO) % alignof(DRAGITEM) == 0,
              "the items follow the DRAGINFO without a gap");

constexpr char kFileMechanism[] = "<DRM_OS2FILE,DRF_UNKNOWN>";
constexpr char kOtherMechanism[] = "<DRM_UNKNOWN,DRF_UNKNOWN>";
constexpr char kTextMechanism[] = "<DRM_UNKNOWN,DRF_TEXT>";

/* String handles and the DRAGINFOs handed out. Handles are never reused, so a stale one
 * finds nothing instead of somebody else's string. */
struct Registry {
    // Guards all the members below. It is not recursive, so code holding it must not call
    // AddString, IsLive or the Drg functions that lock it themselves.
    std::mutex mu;
    std::map<HSTR, std::string> strings;
    // Counting starts at 1, which keeps NULLHANDLE free to mean "no string".
    HSTR next = 1;
    // Only the addresses matter here; this set owns nothing.
    std::set<const DRAGINFO *> infos;
};

Registry &TheRegistry()
{
    static Registry r;
    return r;
}

// Looks the address up without reading through it, so a pointer to a block already destroyed can
// be tested too.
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

} // namespace

std::optional<DragItemSpec> LocalFileDragItem(std::string path)
{
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    // Stops at one character, so "/" survives for the root check below. "/home/docs/" becomes
    // "/home/docs", giving container "/home/" and source "docs".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back(); /* a directory is dropped by its own name */
    const std::size_t slash = path.rfind('/');
    if (slash + 1 >= path.size())
        return std::nullopt; /* the root has no name of its own */
    const std::string cp = cp850::FromUtf8(path);
    // A character the code page lacks does not survive the round trip, so the comparison catches
    // it. The length is tested on the converted name, with one byte kept for the terminating null.
    if (cp850::ToUtf8(cp) != path || cp.size() >= CCHMAXPATH)
        return std::nullopt;
    /* Code page 850 has one byte per character, and '/' is itself, so the split holds. */
    const std::size_t cut = cp.rfind('/') + 1;
    DragItemSpec item;
    item.rmf = kFileMechanism;
    item.container = cp.substr(0, cut);
    item.source = cp.substr(cut);
    return item;
}

// Without text the defaults of DragItemSpec stand. Container and source stay unset either way, so
// the item gets no name handles.
DragItemSpec OtherDragItem(bool text)
{
    DragItemSpec item;
    if (text) {
        item.type = "DRT_TEXT";
        item.rmf = kTextMechanism;
    }
    return item;
}

DragInfoBlock::DragInfoBlock(const std::vector<DragItemSpec> &specs, USHORT operation,
                             LONG xDrop, LONG yDrop, USHORT supportedOps)
{
    const std::size_t n = specs.size();
    const std::size_t bytes = sizeof(DRAGINFO) + n * sizeof(DRAGITEM);
    // One allocation holds the DRAGINFO and its items, and storage_ frees them together. The
    // placement news below only construct objects in it.
    storage_ = std::make_unique<std::byte[]>(bytes);
    info_ = new (storage_.get()) DRAGINFO{};
    auto *items = reinterpret_cast<PDRAGITEM>(storage_.get() + sizeof(DRAGINFO));
    for (std::size_t i = 0; i < n; ++i)
        new (items + i) DRAGITEM{};

    info_->cbDraginfo = static_cast<ULONG>(bytes);
    info_->cbDragitem = sizeof(DRAGITEM);
    info_->usOperation = operation;
    info_->hwndSource = NULLHANDLE;
    info_->xDrop = static_cast<SHORT>(xDrop);
    info_->yDrop = static_cast<SHORT>(yDrop);
    info_->cditem = static_cast<USHORT>(n);
    for (std::size_t i = 0; i < n; ++i) {
        const DragItemSpec &sp = specs[i];
        DRAGITEM &it = items[i];
        it.ulItemID = static_cast<ULONG>(i);
        // Every item gets handles of its own even when the text is equal, so deleting one item's
        // strings leaves the others readable.
        it.hstrType = Own(sp.type);
        it.hstrRMF = Own(sp.rmf);
        // An absent name leaves the handle at the zero that DRAGITEM{} gave it.
        if (sp.container)
            it.hstrContainerName = Own(*sp.container);
        if (sp.source) {
            it.hstrSourceName = Own(*sp.source);
            it.hstrTargetName = Own(*sp.source);
        }
        it.fsSupportedOps = supportedOps;
    }
    Registry &r = TheRegistry();
    // Taken only now because Own locks the same mutex through AddString. The block also becomes
    // live only once all its items are filled in.
    std::lock_guard lk(r.mu);
    r.infos.insert(info_);
}

DragInfoBlock::~DragInfoBlock()
{
    Registry &r = TheRegistry();
    std::lock_guard lk(r.mu);
    r.infos.erase(info_);
    // A handle the window has already deleted is simply not found. Strings the window added itself
    // through DrgAddStrHandle are not in owned_ and stay.
    for (HSTR h : owned_)
        r.strings.erase(h);
}

HSTR DragInfoBlock::Own(std::string s)
{
    const HSTR h = AddString(std::move(s));
    owned_.push_back(h);
    return h;
}

namespace {

/* ---- rendering mechanisms and formats ------------------------------------------------ */

std::string_view Trim(std::string_view s)
{
    // The cast is needed because isspace is undefined for negative values, which code page 850
    // letters above 127 are where char is signed.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> SplitList(std::string_view s)
{
    // Holds views into the caller's text, which must outlive them. Empty parts are kept: "A,,B"
    // gives three and an empty list gives one, so "<>" fails the pair test in OffersRmf.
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
    // A null want accepts anything; otherwise the comparison is exact, including case.
    return want == nullptr || have == want;
}

/* True when the list offers (mech, fmt); false also for a list that does not parse. */
bool OffersRmf(std::string_view rmf, PCSZ mech, PCSZ fmt)
{
    // Each pass consumes one element, either a pair <mech,fmt> or a product (mechs)x(fmts). A
    // match returns at once, so malformed text after it is never reached.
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
            // For "(A,B)x(C,D)" close1 is 4, leaving "x(C,D)". Every mechanism combines with every
            // format, so (B,C) is offered as well as (A,D).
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
    // 0 can mean a dead pointer or a live block without items; callers that must tell them apart
    // ask IsLive.
    return IsLive(pdinfo) ? pdinfo->cditem : 0;
}

extern "C" PDRAGITEM APIENTRY DrgQueryDragitemPtr(PDRAGINFO pdinfo, ULONG i)
{
    // The order matters: cditem may be read only after the pointer has proved live.
    if (!IsLive(pdinfo) || i >= pdinfo->cditem)
        return nullptr;
    auto *first = reinterpret_cast<PDRAGITEM>(reinterpret_cast<std::byte *>(pdinfo) +
                                              sizeof(DRAGINFO));
    return first + i;
}

extern "C" HSTR APIENTRY DrgAddStrHandle(PCSZ psz)
{
    // Such a string belongs to no DragInfoBlock and lasts until DrgDeleteStrHandle removes it.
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
    // A dead pointer also gave n = 0, so this test is what separates failure from a live block
    // with no items.
    if (!IsLive(pdinfo))
        return FALSE;
    // The handle fields in the items keep their values; later queries on them find no string and
    // return 0.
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
    // cbBuffer is at least 1 here, so the subtraction cannot wrap. With cbBuffer 5, "README" is
    // cut to "READ" and 4 is returned.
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
    // The terminating null is not counted, so a buffer for DrgQueryStrName needs one byte more.
    return found == r.strings.end() ? 0 : static_cast<ULONG>(found->second.size());
}

extern "C" BOOL APIENTRY DrgVerifyRMF(PDRAGITEM pditem, PCSZ pszMech, PCSZ pszFmt)
{
    if (pditem == nullptr)
        return FALSE;
    // A copy, because OffersRmf works on views after the lock is released, when another thread may
    // delete the string.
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
