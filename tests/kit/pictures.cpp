/*
 * Turns pointers, icons and compiled-in picture files into plain pixels and bytes that tests can
 * compare, and draws a sheet of pointers. Pointers and icons are rendered to a QImage and
 * flattened by one shared routine. Nothing here switches threads: the work happens on the thread
 * that calls.
 */
#include "tests/kit/pictures.h"

#include "pm/display/display.h"
#include "pm/display/pictures.h"

#include <QColor>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QString>

#include <memory>

namespace pm::testkit {
namespace {

Pixels PixelsOf(const QImage &drawing)
{
    if (drawing.isNull())
        return {};
    // One format for all drawings, so that pixels from different sources can be compared as plain
    // 0xAARRGGBB values.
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
    // QIcon may give a smaller pixmap than asked for, so the result can hold fewer than px * px
    // pixels.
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
    std::shared_ptr<const std::string> svg = ReadEmbeddedPicture(file);
    // A missing file and an empty one both come back as an empty string.
    return svg ? *svg : std::string();
}

bool SaveContactSheet(const std::string &path, const std::vector<SheetEntry> &entries,
                      bool labels)
{
    constexpr int kCellW = 124, kCellH = 56, kPerRow = 5;
    if (!IsDisplayThread() || entries.empty())
        return false;
    // Rounds up, so a part-filled last row gets its space: 11 entries make (11 + 4) / 5 = 3 rows,
    // a sheet of 620 by 168.
    const int rows = int(entries.size() + kPerRow - 1) / kPerRow;
    QImage sheet(kCellW * kPerRow, kCellH * rows, QImage::Format_ARGB32);
    sheet.fill(QColor(0xd4, 0xd0, 0xc8));
    QPainter p(&sheet);
    QFont font = p.font();
    font.setPixelSize(9);
    p.setFont(font);
    p.setPen(Qt::black);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Fills row by row from the top left: entry 7 lands in column 2 of row 1, at (248, 56).
        const int x = int(i % kPerRow) * kCellW, y = int(i / kPerRow) * kCellH;
        const QImage small = RenderPointer(entries[i].hptr, 16);
        const QImage large = RenderPointer(entries[i].hptr, 32);
        // The white panel covers the right half of the cell. The same pair of drawings is repeated
        // there 60 pixels further right, so 6 becomes 66 and 26 becomes 86.
        p.fillRect(x + 62, y + 2, 58, 36, Qt::white);
        p.drawImage(x + 6, y + 14, small);
        p.drawImage(x + 26, y + 4, large);
        p.drawImage(x + 66, y + 14, small);
        p.drawImage(x + 86, y + 4, large);
        if (labels)
            p.drawText(QRect(x, y + 40, kCellW, 14), Qt::AlignCenter,
                       QString::fromStdString(entries[i].label));
    }
    // The painter must let go of the image before it is saved.
    p.end();
    // Without a path the drawing has still been done in full; only the file is left out.
    if (path.empty())
        return !sheet.isNull();
    return sheet.save(QString::fromStdString(path), "PNG");
}

} // namespace pm::testkit
