/* Accelerator tables: loaded from the resource library, held by frames, and the step that
 * turns a key press into a command before any window sees the key.
 *
 * Tables live in one registry under one mutex, so any thread may load, set or destroy them;
 * the translation step runs on the display thread, where the keys arrive, and only reads.
 */
#include "pm/win/menu_internal.h"
#include "pm/win/msgbox_internal.h"
#include "pm/win/resource.h"
#include "pm/win/win_internal.h"

#include <map>
#include <mutex>
#include <vector>

namespace pm {
namespace {

// Match and MessageOf test the options of an entry with the res:: names only, so the public AF_
// flags must be the same bits; a difference stops the build here.
static_assert(AF_CHAR == res::ACCEL_CHAR && AF_VIRTUALKEY == res::ACCEL_VIRTUALKEY &&
              AF_SCANCODE == res::ACCEL_SCANCODE && AF_SHIFT == res::ACCEL_SHIFT &&
              AF_CONTROL == res::ACCEL_CONTROL && AF_ALT == res::ACCEL_ALT &&
              AF_LONEKEY == res::ACCEL_LONEKEY && AF_HELP == res::ACCEL_HELP &&
              AF_SYSCOMMAND == res::ACCEL_SYSCOMMAND);

// The tag fills the top byte and the serial the rest, so the first table gets 0x4B00000000000001
// and no handle equals NULLHANDLE.
constexpr LHANDLE kAccelTag = LHANDLE(0x4B) << 56; /* 'K' */

// Each handle in frames also has its entry in tables, and no two frames hold the same handle. The
// functions that change the maps keep both rules, under mu.
struct Accels {
    std::mutex mu;
    // Only counts up, so the handle of a destroyed table does not come to name a later one.
    uint64_t serial = 0;
    std::map<HACCEL, std::vector<res::AccelEntry>> tables;
    std::map<HWND, HACCEL> frames;
};

Accels &TheAccels()
{
    static Immortal<Accels> accels;
    return accels.get();
}

// Folds ASCII letters only; characters above 0x7F must match exactly.
USHORT FoldCase(USHORT c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<USHORT>(c - 'A' + 'a') : c;
}

/* The entry a WM_CHAR matches, or null. */
const res::AccelEntry *Match(const std::vector<res::AccelEntry> &entries, MPARAM mp1, MPARAM mp2)
{
    const USHORT fs = SHORT1FROMMP(mp1);
    const bool up = (fs & KC_KEYUP) != 0;
    const bool shift = fs & KC_SHIFT, ctrl = fs & KC_CTRL, alt = fs & KC_ALT;
    USHORT ch = SHORT1FROMMP(mp2) & 0xFF;
    /* Ctrl with a letter may come as the control character of the letter. */
    if (ctrl && ch >= 1 && ch <= 26)
        ch = static_cast<USHORT>('a' + ch - 1);
    const USHORT vk = SHORT2FROMMP(mp2);
    const USHORT scan = CHAR4FROMMP(mp1);

    // The first match wins, so the order of the table decides between entries that fit the same
    // key. The pointer returned leads into the registry's vector and holds only while the caller
    // keeps the lock.
    for (const res::AccelEntry &e : entries) {
        const bool eShift = e.options & res::ACCEL_SHIFT, eCtrl = e.options & res::ACCEL_CONTROL,
                   eAlt = e.options & res::ACCEL_ALT;
        /* A lone key acts on its release, every other entry on the press. */
        const bool lone = e.options & res::ACCEL_LONEKEY;
        // An ordinary entry skips releases. A lone-key entry skips presses, and also a release
        // without KC_LONEKEY.
        if (lone != up || (lone && !(fs & KC_LONEKEY)))
            continue;
        // Ctrl and Alt must agree both ways: an entry for F3 alone does not fire on Alt+F3.
        if (eCtrl != ctrl || eAlt != alt)
            continue;
        if (e.options & res::ACCEL_VIRTUALKEY) {
            if ((fs & KC_VIRTUALKEY) && vk == e.key && eShift == shift)
                return &e;
        } else if (e.options & res::ACCEL_SCANCODE) {
            if ((fs & KC_SCANCODE) && scan == e.key && eShift == shift)
                return &e;
        } else if (ch != 0 && FoldCase(ch) == FoldCase(e.key)) {
            /* The character itself says whether Shift was down, unless a modifier is named. */
            if ((eShift || eCtrl || eAlt) && eShift != shift)
                continue;
            // So a plain 'a' entry also takes 'A' typed with Shift, while a Ctrl+'a' entry refuses
            // Ctrl+Shift+'a'.
            return &e;
        }
    }
    return nullptr;
}

// When both flags are set, the system command wins over help.
ULONG MessageOf(const res::AccelEntry &e)
{
    if (e.options & res::ACCEL_SYSCOMMAND)
        return WM_SYSCOMMAND;
    if (e.options & res::ACCEL_HELP)
        return WM_HELP;
    return WM_COMMAND;
}

HACCEL Add(std::vector<res::AccelEntry> entries)
{
    Accels &a = TheAccels();
    std::lock_guard lk(a.mu);
    const HACCEL h = kAccelTag | ++a.serial;
    a.tables[h] = std::move(entries);
    return h;
}

} // namespace

/* ---- layer-internal ------------------------------------------------------------------- */

bool SetFrameAccel(HWND frame, HMODULE hmod, ULONG id)
{
    const HACCEL h = WinLoadAccelTable(NULLHANDLE, hmod, id);
    if (h == NULLHANDLE)
        return false;
    // Without a frame to hold it, nobody would know the new handle, so the table is destroyed
    // again. The mutex is not recursive and each call here locks it, so this function must not
    // hold it.
    if (!WinSetAccelTable(NULLHANDLE, h, frame)) {
        WinDestroyAccelTable(h);
        return false;
    }
    return true;
}

// Destroys the table along with the link, also one attached through WinSetAccelTable. No other
// frame can be left with the handle, as a table belongs to one frame at a time.
void DropFrameAccel(HWND frame)
{
    Accels &a = TheAccels();
    std::lock_guard lk(a.mu);
    auto it = a.frames.find(frame);
    if (it == a.frames.end())
        return;
    // The table goes first: its handle is read through the iterator, which the next erase
    // invalidates.
    a.tables.erase(it->second);
    a.frames.erase(it);
}

bool TranslateAccelKey(HWND hwndFocus, MPARAM mp1, MPARAM mp2)
{
    HWND frame = NULLHANDLE;
    ULONG msg = 0;
    USHORT cmd = 0;
    {
        Accels &a = TheAccels();
        std::lock_guard lk(a.mu);
        // Climbs from the focus window through its parents, stopping short of the desktop and the
        // object window.
        for (HWND w = hwndFocus; w != NULLHANDLE && w != HWND_DESKTOP && w != HWND_OBJECT;
             w = WinQueryWindow(w, QW_PARENT)) {
            auto f = a.frames.find(w);
            if (f == a.frames.end())
                continue;
            auto t = a.tables.find(f->second);
            if (t == a.tables.end())
                break;
            if (const res::AccelEntry *e = Match(t->second, mp1, mp2)) {
                frame = w;
                // Message and command are copied out here because the entry may be gone once the
                // lock is released.
                msg = MessageOf(*e);
                cmd = e->cmd;
            }
            // The nearest frame with a table decides alone: if its table has no match, frames
            // further out are not asked.
            break;
        }
    }
    if (frame == NULLHANDLE)
        return false;
    HWND target = frame;
    // System commands stay with the frame; WM_COMMAND and WM_HELP go to its client window when it
    // has one.
    if (msg != WM_SYSCOMMAND) {
        if (HWND client = WinWindowFromID(frame, FID_CLIENT))
            target = client;
    }
    WinPostMsg(target, msg, MPFROMSHORT(cmd), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
    return true;
}

} // namespace pm

using namespace pm;

extern "C" HACCEL APIENTRY WinLoadAccelTable(HAB, HMODULE hmod, ULONG idAccelTable)
{
    // Resource ids have 16 bits. A larger one is refused, since the cast would turn 0x10001 into 1
    // and load the wrong table.
    std::shared_ptr<const res::Library> lib = LoadedLibrary(hmod);
    const res::AccelTable *t = lib && idAccelTable <= 0xFFFF
                                   ? lib->Accel(static_cast<USHORT>(idAccelTable))
                                   : nullptr;
    // The registry gets its own copy of the entries, so loading the same id twice gives two
    // independent handles.
    return t ? Add(t->entries) : NULLHANDLE;
}

extern "C" BOOL APIENTRY WinSetAccelTable(HAB, HACCEL haccel, HWND hwndFrame)
{
    if (!WinIsWindow(NULLHANDLE, hwndFrame))
        return FALSE;
    Accels &a = TheAccels();
    std::lock_guard lk(a.mu);
    // A null handle only detaches: the table stays loaded until it is destroyed.
    if (haccel == NULLHANDLE) {
        a.frames.erase(hwndFrame);
        return TRUE;
    }
    if (a.tables.find(haccel) == a.tables.end())
        return FALSE;
    // Takes the table away from the frame that had it. Were it shared, DropFrameAccel for one
    // frame would destroy it under the other.
    for (auto it = a.frames.begin(); it != a.frames.end();)
        it = it->second == haccel ? a.frames.erase(it) : std::next(it);
    a.frames[hwndFrame] = haccel;
    return TRUE;
}

extern "C" HACCEL APIENTRY WinQueryAccelTable(HAB, HWND hwndFrame)
{
    Accels &a = TheAccels();
    std::lock_guard lk(a.mu);
    auto it = a.frames.find(hwndFrame);
    return it == a.frames.end() ? NULLHANDLE : it->second;
}

extern "C" BOOL APIENTRY WinDestroyAccelTable(HACCEL haccel)
{
    Accels &a = TheAccels();
    std::lock_guard lk(a.mu);
    if (a.tables.erase(haccel) == 0)
        return FALSE;
    // Unlinks the frame that used the table, so that no frame keeps a dead handle.
    for (auto it = a.frames.begin(); it != a.frames.end();)
        it = it->second == haccel ? a.frames.erase(it) : std::next(it);
    return TRUE;
}

// Unlike TranslateAccelKey, this uses the table it is given and rewrites the message in place for
// hwnd, posting nothing and looking for no client. On FALSE the message is unchanged.
extern "C" BOOL APIENTRY WinTranslateAccel(HAB, HWND hwnd, HACCEL haccel, PQMSG pqmsg)
{
    if (pqmsg == nullptr || pqmsg->msg != WM_CHAR)
        return FALSE;
    ULONG msg;
    USHORT cmd;
    {
        Accels &a = TheAccels();
        std::lock_guard lk(a.mu);
        auto t = a.tables.find(haccel);
        if (t == a.tables.end())
            return FALSE;
        const res::AccelEntry *e = Match(t->second, pqmsg->mp1, pqmsg->mp2);
        if (e == nullptr)
            return FALSE;
        msg = MessageOf(*e);
        cmd = e->cmd;
    }
    pqmsg->hwnd = hwnd;
    pqmsg->msg = msg;
    pqmsg->mp1 = MPFROMSHORT(cmd);
    pqmsg->mp2 = MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE);
    return TRUE;
}
