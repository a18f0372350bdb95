/* Pointers and icons: the program's pictures behind HPOINTER handles.
 *
 * A handle stands for one picture file of :/pictures/ and holds its SVG document, read when
 * the picture is first loaded. Loads of the same picture share one handle with a count of
 * loads; the last WinDestroyPointer ends it. Loading and destroying need no toolkit object;
 * drawing is the display's (pm/display/pictures.h).
 */
#include "pm/display/face.h"
#include "pm/display/pictures.h"
#include "pm/dos/proc_internal.h"
#include "pm/win/msgbox_internal.h"
#include "pm/win/pointer_internal.h"


#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace pm {
namespace {

/* The program's own pointer resources, by id. */
struct OwnPicture {
    ULONG id;
    const char *file;
};
constexpr OwnPicture kOwnPictures[] = {
    {1, "reader.svg"},               /* frame icons: reader, editor, area list, message list */
    {2, "editor.svg"},
    {3, "arealist.svg"},
    {4, "msglist.svg"},
    {5, "ptr005-unread.svg"},        /* message list: unread, read, deleted unread, deleted read */
    {6, "ptr006-read.svg"},
    {7, "ptr007-area.svg"},          /* area list: an area */
    {9, "ptr009-deletedunread.svg"},
    {10, "ptr010-deletedread.svg"},
    {100, "ptr100-sheet.svg"},       /* status icons of the reader and the editor */
    {101, "ptr101-bin.svg"},
    {102, "ptr102-bincrossed.svg"},
    {110, "ptr110-keylow.svg"},
    {111, "ptr111-keyraised.svg"},
    {121, "ptr121-sheetarrow.svg"},
    {122, "ptr122-sheetquestion.svg"},
    {123, "ptr123-twosheets.svg"},
    {131, "ptr131-clock.svg"},
};

/* The system's pointers, indexed by SPTR_* - 1. */
constexpr const char *kSystemPictures[SPTR_CPTR] = {
    "sys-arrow.svg",       "sys-text.svg",     "sys-wait.svg",  "app-tvredit.svg",
    "sys-information.svg", "sys-question.svg", "sys-error.svg", "sys-warning.svg",
};

/* Longest picture file name a resource library may give. */
constexpr size_t kMaxFileName = 64;

/* Handles count from here, so that a window or module handle passed by mistake is not taken
 * for a pointer. */
constexpr LHANDLE kFirstHandle = 0x50000001;

struct Pointer {
    std::string file;
    std::shared_ptr<const std::string> svg;
    uint64_t loads = 0;    /* loads not yet given back */
    bool system = false;   /* the system's own handle: never destroyed */
};

struct Registry {
    std::mutex mu;
    std::unordered_map<HPOINTER, Pointer> pointers;
    std::map<std::string, HPOINTER> byFile;  /* shared loads of a picture */
    HPOINTER systemHandles[SPTR_CPTR] = {};
    LHANDLE next = kFirstHandle;
};

Registry &TheRegistry()
{
    static Immortal<Registry> registry;
    return registry.get();
}

bool IsDesktop(HWND hwnd)
{
    return hwnd == HWND_DESKTOP || hwnd == NULLHANDLE;
}

/* A library names pictures of the program; only a plain file name can name one, so no entry
 * reaches beyond :/pictures/. */
bool IsPlainFileName(const std::string &name)
{
    if (name.empty() || name.size() > kMaxFileName || name[0] == '.')
        return false;
    for (unsigned char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

std::string LibraryPictureFile(HMODULE hmod, ULONG id)
{
    if (id > 0xFFFF)
        return {};
    std::shared_ptr<const res::Library> lib = LoadedLibrary(hmod);
    if (!lib)
        return {};
    const res::Picture *p = lib->Picture(USHORT(id), res::Picture::Pointer);
    if (!p)
        p = lib->Picture(USHORT(id), res::Picture::Icon);
    if (!p || !IsPlainFileName(p->file))
        return {};
    return p->file;
}

/* Under the registry lock: a new handle for the picture. */
HPOINTER NewPointer(Registry &r, const std::string &file, std::shared_ptr<const std::string> svg)
{
    const HPOINTER h = r.next++;
    Pointer &p = r.pointers[h];
    p.file = file;
    p.svg = std::move(svg);
    p.loads = 1;
    return h;
}

/* One more load of the picture: the shared handle, made on the first load. */
HPOINTER LoadShared(const std::string &file)
{
    Registry &r = TheRegistry();
    {
        std::lock_guard lk(r.mu);
        auto it = r.byFile.find(file);
        if (it != r.byFile.end()) {
            ++r.pointers.at(it->second).loads;
            return it->second;
        }
    }
    std::shared_ptr<const std::string> svg = ReadEmbeddedPicture(file);
    if (!svg)
        return NULLHANDLE;
    std::lock_guard lk(r.mu);
    auto it = r.byFile.find(file); /* another thread may have been quicker */
    if (it != r.byFile.end()) {
        ++r.pointers.at(it->second).loads;
        return it->second;
    }
    const HPOINTER h = NewPointer(r, file, std::move(svg));
    r.byFile[file] = h;
    return h;
}

std::shared_ptr<const std::string> SvgOf(HPOINTER hptr, std::string *file = nullptr)
{
    Registry &r = TheRegistry();
    std::lock_guard lk(r.mu);
    auto it = r.pointers.find(hptr);
    if (it == r.pointers.end())
        return nullptr;
    if (file)
        *file = it->second.file;
    return it->second.svg;
}

} // namespace

/* ---- layer-internal ------------------------------------------------------------------- */

std::string OwnPictureFile(ULONG id)
{
    for (const OwnPicture &p : kOwnPictures)
        if (p.id == id)
            return p.file;
    return {};
}

std::string PictureFileOf(HPOINTER hptr)
{
    std::string file;
    SvgOf(hptr, &file);
    return file;
}

std::string PictureDataOf(HPOINTER hptr)
{
    std::shared_ptr<const std::string> svg = SvgOf(hptr);
    return svg ? *svg : std::string();
}


} // namespace pm

/* ---- the API -------------------------------------------------------------------------- */

using namespace pm;

HPOINTER APIENTRY WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idres)
{
    if (!IsDesktop(hwndDesktop))
        return NULLHANDLE;
    const std::string file = hmod == NULLHANDLE ? OwnPictureFile(idres)
                                                : LibraryPictureFile(hmod, idres);
    if (file.empty())
        return NULLHANDLE;
    return LoadShared(file);
}

BOOL APIENTRY WinDestroyPointer(HPOINTER hptr)
{
    Registry &r = TheRegistry();
    std::lock_guard lk(r.mu);
    auto it = r.pointers.find(hptr);
    if (it == r.pointers.end() || it->second.system)
        return FALSE;
    if (--it->second.loads == 0) {
        auto shared = r.byFile.find(it->second.file);
        if (shared != r.byFile.end() && shared->second == hptr)
            r.byFile.erase(shared);
        r.pointers.erase(it);
    }
    return TRUE;
}

HPOINTER APIENTRY WinQuerySysPointer(HWND hwndDesktop, LONG iptr, BOOL fLoad)
{
    if (!IsDesktop(hwndDesktop) || iptr < 1 || iptr > SPTR_CPTR)
        return NULLHANDLE;
    const std::string file = kSystemPictures[iptr - 1];
    Registry &r = TheRegistry();
    if (!fLoad) {
        std::lock_guard lk(r.mu);
        if (r.systemHandles[iptr - 1] != NULLHANDLE)
            return r.systemHandles[iptr - 1];
    }
    std::shared_ptr<const std::string> svg = ReadEmbeddedPicture(file);
    if (!svg)
        return NULLHANDLE;
    std::lock_guard lk(r.mu);
    if (fLoad)
        return NewPointer(r, file, std::move(svg));
    HPOINTER &h = r.systemHandles[iptr - 1];
    if (h == NULLHANDLE) {
        h = NewPointer(r, file, std::move(svg));
        r.pointers.at(h).system = true;
    }
    return h;
}

BOOL APIENTRY WinQueryPointerPos(HWND hwndDesktop, PPOINTL pptl)
{
    LONG x = 0, y = 0;
    if (!IsDesktop(hwndDesktop) || pptl == nullptr || !QueryPointerPos(x, y))
        return FALSE;
    pptl->x = x;
    pptl->y = y;
    return TRUE;
}
