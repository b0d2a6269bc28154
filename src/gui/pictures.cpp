/*
 * Loads an image file, clears its background colour and cuts two square cells from its top left
 * into an icon.
 */
#include "pictures.h"

#include <QImage>
#include <QPixmap>

namespace dbf2ext {

namespace {

constexpr int kCell = 16;

}  // namespace

QIcon twoCellPicture(const QString& imagePath)
{
    QImage image(imagePath);
    // A larger image passes too; only its first two cells are used.
    if (image.isNull() || image.width() < 2 * kCell || image.height() < kCell) return {};
    image = image.convertToFormat(QImage::Format_ARGB32);
    // Read before the loop, which overwrites this very pixel along with the others of its colour.
    const QRgb transparent = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == transparent) line[x] = qRgba(0, 0, 0, 0);
    }
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(image.copy(0, 0, kCell, kCell)), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(image.copy(kCell, 0, kCell, kCell)), QIcon::Disabled);
    return icon;
}

}  // namespace dbf2ext
