/* Drawing the program's pictures on the display thread: a pointer's SVG document into an
 * image, and the controls' icons made from it, kept per picture for as long as the display's
 * application object lives. */
#include "pm/display/pictures.h"

#include "pm/display/display.h"
#include "pm/dos/proc_internal.h"
#include "pm/win/pointer_internal.h"

#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QResource>
#include <QSvgRenderer>

#include <map>

namespace pm {
namespace {

/* The sizes the controls' icons are drawn for; others are scaled from the nearest. */
constexpr int kIconSizes[] = {16, 20, 24, 32, 48, 64};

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

std::shared_ptr<const std::string> ReadEmbeddedPicture(const std::string &file)
{
    const QResource resource(QStringLiteral(":/pictures/") + QString::fromStdString(file));
    if (!resource.isValid())
        return nullptr;
    const QByteArray bytes = resource.uncompressedData();
    return std::make_shared<const std::string>(bytes.constData(), size_t(bytes.size()));
}

QImage RenderPointer(HPOINTER hptr, int px)
{
    if (!IsDisplayThread() || px < 1)
        return QImage();
    const std::string svg = PictureDataOf(hptr);
    if (svg.empty())
        return QImage();
    return Render(svg, px);
}

QIcon IconOf(HPOINTER hptr)
{
    if (!IsDisplayThread() || !QCoreApplication::instance())
        return QIcon();
    const std::string file = PictureFileOf(hptr);
    if (file.empty())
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
    const std::string svg = PictureDataOf(hptr);
    if (svg.empty())
        return QIcon();
    QIcon icon;
    for (int px : kIconSizes)
        icon.addPixmap(QPixmap::fromImage(Render(svg, px)));
    c.icons.emplace(file, icon);
    return icon;
}

QIcon ApplicationIcon()
{
    return IconOf(WinQuerySysPointer(HWND_DESKTOP, SPTR_APPICON, FALSE));
}

} // namespace pm
