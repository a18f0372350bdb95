/* Presentation parameters: fonts and colours of windows, kept as the bytes the system set,
 * inherited from the parent chain, handed to the faces and announced with
 * WM_PRESPARAMCHANGED. How they show on a widget is the face's (pm/display/presparams.cpp).
 */
#include "pm/display/face.h"
#include "pm/win/win_internal.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace pm {
namespace {

// Upper bound in bytes for one stored value. WinSetPresParam refuses a longer one, and
// TakeCreationPresParams stops reading its block there.
constexpr ULONG kMaxValue = 256;

using Bytes = std::vector<unsigned char>;

struct Params {
    // Guards map. It is not recursive, so the code below gives it up before sending messages,
    // walking the window tree or calling the faces.
    std::mutex mu;
    std::map<HWND, std::map<ULONG, Bytes>> map;
};

Params &TheParams()
{
    static Immortal<Params> params;
    return params.get();
}

bool IsSpecial(HWND h)
{
    return h == NULLHANDLE || h == HWND_DESKTOP || h == HWND_OBJECT;
}

/* The value of id on hwnd or (inherit) the nearest parent that has one. */
bool Lookup(HWND hwnd, ULONG id, bool inherit, Bytes &out)
{
    // The lock is taken anew for each window and is free while WinQueryWindow runs. The value is
    // copied out because another thread may change the map once the lock is gone.
    for (HWND h = hwnd; !IsSpecial(h); h = WinQueryWindow(h, QW_PARENT)) {
        {
            Params &p = TheParams();
            std::lock_guard lk(p.mu);
            auto w = p.map.find(h);
            if (w != p.map.end()) {
                auto v = w->second.find(id);
                if (v != w->second.end()) {
                    out = v->second;
                    return true;
                }
            }
        }
        if (!inherit)
            break;
    }
    return false;
}

// Tells whether the window itself carries the value. An empty value counts as well, since presence
// of the id is what matters.
bool HasOwn(HWND hwnd, ULONG id)
{
    Params &p = TheParams();
    std::lock_guard lk(p.mu);
    auto w = p.map.find(hwnd);
    return w != p.map.end() && w->second.count(id) != 0;
}

/* WM_PRESPARAMCHANGED to hwnd and to the descendants that inherit its value of id. */
void Announce(HWND hwnd, ULONG id)
{
    WinSendMsg(hwnd, WM_PRESPARAMCHANGED, MPFROMLONG(id), nullptr);
    // A child with its own value is skipped together with its whole subtree, because its
    // descendants find that value before they reach hwnd.
    for (HWND c = WinQueryWindow(hwnd, QW_TOP); c != NULLHANDLE; c = WinQueryWindow(c, QW_NEXT))
        if (!HasOwn(c, id))
            Announce(c, id);
}

} // namespace

// Drops every value stored for the handle. Left in place, they would apply to a later window that
// got the same handle.
void ForgetPresParams(HWND hwnd)
{
    Params &p = TheParams();
    std::lock_guard lk(p.mu);
    p.map.erase(hwnd);
}

void TakeCreationPresParams(HWND hwnd, PVOID pPresParams)
{
    if (pPresParams == nullptr)
        return;
    // The block starts with the byte count of what follows, then come entries of id, cb and cb
    // bytes. Fields are copied with memcpy because a value of odd length leaves the next entry
    // unaligned.
    const auto *block = static_cast<const unsigned char *>(pPresParams);
    ULONG left;
    std::memcpy(&left, block, sizeof left);
    const unsigned char *p = block + sizeof(ULONG);
    Params &params = TheParams();
    std::lock_guard lk(params.mu);
    while (left >= 2 * sizeof(ULONG)) {
        ULONG id, cb;
        std::memcpy(&id, p, sizeof id);
        std::memcpy(&cb, p + sizeof id, sizeof cb);
        p += 2 * sizeof(ULONG);
        left -= 2 * sizeof(ULONG);
        // An entry that overruns the block, is too long or has id 0 ends the reading. Entries
        // before it stay stored.
        if (cb > left || cb > kMaxValue || id == 0)
            break;
        params.map[hwnd][id] = Bytes(p, p + cb);
        p += cb;
        left -= cb;
    }
}

} // namespace pm

using namespace pm;

extern "C" BOOL APIENTRY WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam)
{
    // Id 0 is refused because WinQueryPresParam takes 0 to mean that no id is asked for.
    if (!WinIsWindow(NULLHANDLE, hwnd) || (cbParam > 0 && pbParam == nullptr) ||
        cbParam > kMaxValue || id == 0)
        return FALSE;
    {
        const auto *b = static_cast<const unsigned char *>(pbParam);
        Params &p = TheParams();
        std::lock_guard lk(p.mu);
        p.map[hwnd][id] = Bytes(b, b + cbParam);
    }
    // The value is stored and the lock released before the faces and windows hear of it, so a
    // handler can query the new value at once.
    ApplyToFaces([hwnd] {
        ApplyPresParamsToFace(hwnd);
    });
    Announce(hwnd, id);
    return TRUE;
}

extern "C" ULONG APIENTRY WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, PULONG pulId,
                                            ULONG cbBuf, PVOID pbBuf, ULONG fs)
{
    if (pulId != nullptr)
        *pulId = 0;
    if (pbBuf == nullptr || cbBuf == 0 || !WinIsWindow(NULLHANDLE, hwnd))
        return 0;
    const bool inherit = (fs & QPF_NOINHERIT) == 0;
    // Both ids are tried on a window before its parent, id1 first. An id2 on the window itself
    // therefore wins over an id1 on the parent.
    for (HWND h = hwnd; !IsSpecial(h); h = inherit ? WinQueryWindow(h, QW_PARENT) : NULLHANDLE) {
        for (int k = 0; k < 2; ++k) {
            const ULONG id = k == 0 ? id1 : id2;
            Bytes v;
            if (id == 0 || !Lookup(h, id, false, v))
                continue;
            const bool index = (k == 0 && (fs & QPF_ID1COLORINDEX)) ||
                               (k == 1 && (fs & QPF_ID2COLORINDEX));
            // A stored colour index is turned into its RGB value when the caller's flag for that
            // id asks for it. Shorter values are returned as stored.
            if (index && v.size() >= sizeof(LONG)) {
                LONG i;
                std::memcpy(&i, v.data(), sizeof i);
                const ULONG rgb = RgbOfIndex(NULLHANDLE, i);
                v.assign(sizeof rgb, 0);
                std::memcpy(v.data(), &rgb, sizeof rgb);
            }
            if (pulId != nullptr)
                *pulId = id;
            // A value longer than the buffer is cut, and the return value is the number of bytes
            // copied, not the full length.
            const size_t n = std::min<size_t>(v.size(), cbBuf);
            std::memcpy(pbBuf, v.data(), n);
            return static_cast<ULONG>(n);
        }
        if (!inherit)
            break;
    }
    return 0;
}

extern "C" BOOL APIENTRY WinRemovePresParam(HWND hwnd, ULONG id)
{
    {
        Params &p = TheParams();
        std::lock_guard lk(p.mu);
        auto w = p.map.find(hwnd);
        // Only a value of the window's own can be removed; one inherited from a parent gives FALSE
        // and no message.
        if (w == p.map.end() || w->second.erase(id) == 0)
            return FALSE;
    }
    ApplyToFaces([hwnd, id] { ResetFacePresParam(hwnd, id); });
    Announce(hwnd, id);
    return TRUE;
}
