/* Painting: presentation spaces that record what a window procedure draws, in the window's
 * own coordinates, and hand it to the window's face when they end. The face replays the
 * recording on the display thread, so no painter is ever used off that thread.
 *
 * Colour indices: CLR_* name the standard colours; 0x01RRGGBB names an RGB colour, which is
 * what GpiQueryColorIndex answers, so a colour taken from a presentation parameter is
 * painted exactly.
 */
#include "pm/display/face.h"
#include "pm/win/win_internal.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace pm {
namespace {

// Sits in the top byte of each handle, with the serial below it, so a live handle is never
// NULLHANDLE: the first one is 0x5000000000000001.
constexpr LHANDLE kPsTag = LHANDLE(0x50) << 56; /* 'P' */
constexpr LONG kRgbIndex = 0x01000000;

struct PresSpace {
    HWND hwnd = NULLHANDLE;
    RECTL clip{};
    std::vector<PaintOp> ops;
};

// mu guards both the serial and the map; it is not recursive, so nothing called under it may come
// back into this table.
struct Spaces {
    std::mutex mu;
    uint64_t serial = 0;
    std::map<HPS, PresSpace> map;
};

Spaces &TheSpaces()
{
    static Immortal<Spaces> spaces;
    return spaces.get();
}

RECTL WindowRect(HWND hwnd)
{
    RECTL r{};
    WinQueryWindowRect(hwnd, &r);
    return r;
}

RECTL Intersect(const RECTL &a, const RECTL &b)
{
    RECTL r{std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom),
            std::min(a.xRight, b.xRight), std::min(a.yTop, b.yTop)};
    // Disjoint inputs collapse to zero size instead of a negative one: 0..10 with 20..30 gives
    // xLeft 20 and xRight 10, which is raised to 20.
    if (r.xRight < r.xLeft)
        r.xRight = r.xLeft;
    if (r.yTop < r.yBottom)
        r.yTop = r.yBottom;
    return r;
}

HPS NewSpace(HWND hwnd, const RECTL &clip)
{
    Spaces &s = TheSpaces();
    std::lock_guard lk(s.mu);
    const HPS hps = kPsTag | ++s.serial;
    PresSpace &ps = s.map[hps];
    ps.hwnd = hwnd;
    ps.clip = clip;
    return hps;
}

/* Ends hps: its recording goes to the window's face. */
BOOL EndSpace(HPS hps)
{
    // The space is moved out and erased under the lock, and the face is called only after the lock
    // is dropped. A second end of the same handle finds nothing and answers FALSE.
    PresSpace ps;
    {
        Spaces &s = TheSpaces();
        std::lock_guard lk(s.mu);
        auto it = s.map.find(hps);
        if (it == s.map.end())
            return FALSE;
        ps = std::move(it->second);
        s.map.erase(it);
    }
    // Without a face the recording is dropped, yet the space has ended and the answer is still
    // TRUE.
    if (!ps.ops.empty() && HasFace(ps.hwnd))
        AddToPicture(ps.hwnd, std::move(ps.ops));
    return TRUE;
}

HWND WindowOfSpace(HPS hps)
{
    Spaces &s = TheSpaces();
    std::lock_guard lk(s.mu);
    auto it = s.map.find(hps);
    return it == s.map.end() ? NULLHANDLE : it->second.hwnd;
}

} // namespace

// Resolves tagged RGB indices first, so 0x01FF8000 gives 0xFF8000, then the named colours, then
// the table: index 2 gives 0xFF0000. Whatever is left, negative values included, becomes black.
ULONG RgbOfIndex(HWND hwnd, LONG index)
{
    if (index >= kRgbIndex)
        return static_cast<ULONG>(index) & 0xFFFFFF;
    static constexpr ULONG kStandard[] = {
        0xFFFFFF, /* CLR_BACKGROUND, unless the window says otherwise */
        0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0x000000, 0x808080,
        0x000080, 0x800000, 0x800080, 0x008000, 0x008080, 0x808000, 0xCCCCCC,
    };
    switch (index) {
    case CLR_WHITE:
    case CLR_FALSE:
        return 0xFFFFFF;
    case CLR_BLACK:
    case CLR_TRUE:
    case CLR_DEFAULT:
        return 0x000000;
    case CLR_BACKGROUND: {
        ULONG rgb = 0, found = 0;
        // The window's own colour counts only when a full ULONG comes back; otherwise the
        // background is white.
        if (hwnd != NULLHANDLE &&
            WinQueryPresParam(hwnd, PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX, &found,
                              sizeof rgb, &rgb, QPF_ID2COLORINDEX) == sizeof rgb)
            return rgb & 0xFFFFFF;
        return kStandard[0];
    }
    default:
        if (index > 0 && index < static_cast<LONG>(std::size(kStandard)))
            return kStandard[index];
        return 0x000000;
    }
}

} // namespace pm

using namespace pm;

extern "C" HPS APIENTRY WinBeginPaint(HWND hwnd, HPS, PRECTL prclPaint)
{
    if (!WinIsWindow(NULLHANDLE, hwnd))
        return NULLHANDLE;
    const RECTL all = WindowRect(hwnd);
    RECTL area = all;
    // The waiting area is cut to the window: in a 100 by 50 window, (80,10)-(120,60) becomes
    // (80,10)-(100,50). With nothing waiting, the whole window may be painted.
    PaintOp waiting;
    if (TakeUpdateRect(hwnd, waiting, true))
        area = Intersect(all, RECTL{waiting.xLeft, waiting.yBottom, waiting.xRight, waiting.yTop});
    if (prclPaint != nullptr)
        *prclPaint = area;
    return NewSpace(hwnd, area);
}

extern "C" BOOL APIENTRY WinEndPaint(HPS hps)
{
    return EndSpace(hps);
}

extern "C" HPS APIENTRY WinGetPS(HWND hwnd)
{
    if (!WinIsWindow(NULLHANDLE, hwnd))
        return NULLHANDLE;
    return NewSpace(hwnd, WindowRect(hwnd));
}

extern "C" BOOL APIENTRY WinReleasePS(HPS hps)
{
    return EndSpace(hps);
}

extern "C" BOOL APIENTRY WinFillRect(HPS hps, PRECTL prcl, LONG lColor)
{
    if (prcl == nullptr)
        return FALSE;
    // The colour is resolved between two lookups because RgbOfIndex may query the window, which
    // must not happen under the table's lock. The space can end in that gap, hence the second
    // find.
    const HWND hwnd = WindowOfSpace(hps);
    if (hwnd == NULLHANDLE)
        return FALSE;
    const ULONG rgb = RgbOfIndex(hwnd, lColor);
    Spaces &s = TheSpaces();
    std::lock_guard lk(s.mu);
    auto it = s.map.find(hps);
    if (it == s.map.end())
        return FALSE;
    const RECTL r = Intersect(*prcl, it->second.clip);
    // A fill wholly outside the clip records nothing but still succeeds.
    if (r.xRight > r.xLeft && r.yTop > r.yBottom)
        it->second.ops.push_back(PaintOp{r.xLeft, r.yBottom, r.xRight, r.yTop, rgb});
    return TRUE;
}

extern "C" BOOL APIENTRY WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL)
{
    if (!WinIsWindow(NULLHANDLE, hwnd))
        return FALSE;
    if (prcl == nullptr) {
        InvalidateFace(hwnd, nullptr);
    } else {
        // The rectangle goes on uncut, since WinBeginPaint and WinQueryUpdateRect clip it to the
        // window when they read it back; the colour field is only a filler here.
        const PaintOp area{prcl->xLeft, prcl->yBottom, prcl->xRight, prcl->yTop, 0};
        InvalidateFace(hwnd, &area);
    }
    return TRUE;
}

extern "C" BOOL APIENTRY WinQueryUpdateRect(HWND hwnd, PRECTL prcl)
{
    PaintOp area;
    if (!TakeUpdateRect(hwnd, area, false)) {
        if (prcl != nullptr)
            *prcl = RECTL{};
        return FALSE;
    }
    if (prcl != nullptr)
        *prcl = Intersect(WindowRect(hwnd), RECTL{area.xLeft, area.yBottom, area.xRight, area.yTop});
    return TRUE;
}

extern "C" BOOL APIENTRY WinQueryWindowRect(HWND hwnd, PRECTL prcl)
{
    SWP swp;
    if (prcl == nullptr || !WinQueryWindowPos(hwnd, &swp))
        return FALSE;
    *prcl = RECTL{0, 0, swp.cx, swp.cy};
    return TRUE;
}

extern "C" BOOL APIENTRY WinEnableWindowUpdate(HWND hwnd, BOOL fEnable)
{
    if (!WinIsWindow(NULLHANDLE, hwnd))
        return FALSE;
    ApplyToFaces([hwnd, fEnable] { EnableFaceUpdate(hwnd, fEnable != FALSE); });
    return TRUE;
}

extern "C" LONG APIENTRY GpiQueryColorIndex(HPS, ULONG, LONG lRgbColor)
{
    // The tag keeps RGB black (0x01000000) apart from index 0, and RgbOfIndex strips it again.
    return kRgbIndex | (lRgbColor & 0xFFFFFF);
}

extern "C" BOOL APIENTRY GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, PFONTMETRICS pfm)
{
    const HWND hwnd = WindowOfSpace(hps);
    if (pfm == nullptr || hwnd == NULLHANDLE || lMetricsLength <= 0)
        return FALSE;
    FONTMETRICS fm{};
    // fm is captured by reference and read on the next line, so this relies on ApplyToFaces having
    // run the lambda before it returns.
    ApplyToFaces([&] { QueryFaceFontMetrics(hwnd, fm); });
    // A caller with a shorter structure gets just the leading bytes. The check for a positive
    // length matters: a negative one would turn into a huge size_t and copy all of fm.
    std::memcpy(pfm, &fm, std::min<size_t>(sizeof fm, static_cast<size_t>(lMetricsLength)));
    return TRUE;
}
