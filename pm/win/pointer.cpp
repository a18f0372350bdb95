/* Pointers and icons: the program's pictures behind HPOINTER handles.
 *
 * A handle stands for one picture file of :/pictures/ and holds its SVG document, read when
 * the picture is first loaded. Loads of the same picture share one handle with a count of
 * loads; the last WinDestroyPointer ends it. Loading and destroying need no toolkit object;
 * drawing happens on the display thread only, and the icons the controls draw are made there
 * from the document and kept per picture for as long as the display's application object
 * lives.
 */
#include "pm/display/display.h"
#include "pm/display/face.h"
#include "pm/dos/proc_internal.h"
#include "pm/win/msgbox_internal.h"
#include "pm/win/pointer_internal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QResource>
#include <QSvgRenderer>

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

/* The sizes the controls' icons are drawn for; others are scaled from the nearest. */
constexpr int kIconSizes[] = {16, 20, 24, 32, 48, 64};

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

/* Read through the resource itself, not a file object: loads come from threads that have no
 * toolkit objects and should not get any. */
std::shared_ptr<const std::string> ReadPicture(const std::string &file)
{
    const QResource resource(QStringLiteral(":/pictures/") + QString::fromStdString(file));
    if (!resource.isValid())
        return nullptr;
    const QByteArray bytes = resource.uncompressedData();
    return std::make_shared<const std::string>(bytes.constData(), size_t(bytes.size()));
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
    std::shared_ptr<const std::string> svg = ReadPicture(file);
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

QImage Render(const std::string &svg, int px)
{
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QByteArray(svg.data(), qsizetype(svg.size())));
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter, QRectF(0, 0, px, px));
    }
    return image;
}

/* The icons made so far, per picture file; display thread only. They hold pixmaps, so they
 * must go while the application object and its platform still stand. */
struct IconCache {
    const QCoreApplication *app = nullptr;
    std::map<std::string, QIcon> icons;
};

IconCache &TheIconCache()
{
    static Immortal<IconCache> cache;
    return cache.get();
}

void ClearIconCache()
{
    IconCache &c = TheIconCache();
    c.icons.clear();
    c.app = nullptr;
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

QImage RenderPointer(HPOINTER hptr, int px)
{
    if (!IsDisplayThread())
        return QImage();
    std::shared_ptr<const std::string> svg = SvgOf(hptr);
    if (!svg || px < 1)
        return QImage();
    return Render(*svg, px);
}

QIcon IconOf(HPOINTER hptr)
{
    if (!IsDisplayThread() || !QCoreApplication::instance())
        return QIcon();
    std::string file;
    std::shared_ptr<const std::string> svg = SvgOf(hptr, &file);
    if (!svg)
        return QIcon();
    IconCache &c = TheIconCache();
    if (c.app != QCoreApplication::instance()) {
        /* Emptied when the event loop ends, while the display still stands. */
        c.icons.clear();
        c.app = QCoreApplication::instance();
        QObject::connect(c.app, &QCoreApplication::aboutToQuit, ClearIconCache);
    }
    auto it = c.icons.find(file);
    if (it != c.icons.end())
        return it->second;
    QIcon icon;
    for (int px : kIconSizes)
        icon.addPixmap(QPixmap::fromImage(Render(*svg, px)));
    c.icons.emplace(file, icon);
    return icon;
}

QIcon ApplicationIcon()
{
    return IconOf(WinQuerySysPointer(HWND_DESKTOP, SPTR_APPICON, FALSE));
}

/* ---- test hooks ----------------------------------------------------------------------- */

namespace testkit {
namespace {

Pixels PixelsOf(const QImage &drawing)
{
    if (drawing.isNull())
        return {};
    const QImage image = drawing.convertToFormat(QImage::Format_ARGB32);
    Pixels out;
    out.reserve(size_t(image.width()) * size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            out.push_back(image.pixel(x, y));
    return out;
}

Pixels IconPixelsOf(const QIcon &icon, int px)
{
    if (icon.isNull() || px < 1)
        return {};
    return PixelsOf(icon.pixmap(px, px).toImage());
}

} // namespace

Pixels PointerPixels(HPOINTER hptr, int px)
{
    return PixelsOf(RenderPointer(hptr, px));
}

Pixels IconPixels(HPOINTER hptr, int px)
{
    return IconPixelsOf(IconOf(hptr), px);
}

Pixels ApplicationIconPixels(int px)
{
    return IconPixelsOf(ApplicationIcon(), px);
}

std::vector<std::string> EmbeddedPictures()
{
    std::vector<std::string> files;
    for (const QString &f : QDir(QStringLiteral(":/pictures")).entryList(QDir::Files, QDir::Name))
        files.push_back(f.toStdString());
    return files;
}

std::string EmbeddedPicture(const std::string &file)
{
    std::shared_ptr<const std::string> svg = ReadPicture(file);
    return svg ? *svg : std::string();
}

bool SaveContactSheet(const std::string &path, const std::vector<SheetEntry> &entries,
                      bool labels)
{
    constexpr int kCellW = 124, kCellH = 56, kPerRow = 5;
    if (!IsDisplayThread() || entries.empty())
        return false;
    const int rows = int(entries.size() + kPerRow - 1) / kPerRow;
    QImage sheet(kCellW * kPerRow, kCellH * rows, QImage::Format_ARGB32);
    sheet.fill(QColor(0xd4, 0xd0, 0xc8));
    QPainter p(&sheet);
    QFont font = p.font();
    font.setPixelSize(9);
    p.setFont(font);
    p.setPen(Qt::black);
    for (size_t i = 0; i < entries.size(); ++i) {
        const int x = int(i % kPerRow) * kCellW, y = int(i / kPerRow) * kCellH;
        const QImage small = RenderPointer(entries[i].hptr, 16);
        const QImage large = RenderPointer(entries[i].hptr, 32);
        p.fillRect(x + 62, y + 2, 58, 36, Qt::white);
        p.drawImage(x + 6, y + 14, small);
        p.drawImage(x + 26, y + 4, large);
        p.drawImage(x + 66, y + 14, small);
        p.drawImage(x + 86, y + 4, large);
        if (labels)
            p.drawText(QRect(x, y + 40, kCellW, 14), Qt::AlignCenter,
                       QString::fromStdString(entries[i].label));
    }
    p.end();
    if (path.empty())
        return !sheet.isNull();
    return sheet.save(QString::fromStdString(path), "PNG");
}

} // namespace testkit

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
    std::shared_ptr<const std::string> svg = ReadPicture(file);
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
