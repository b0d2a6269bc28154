#pragma once

#include <QIcon>
#include <QString>

namespace dbf2ext {

// A button picture from a 32 x 16 image of two 16 x 16 cells, the normal picture and the disabled
// one; the colour of the image's bottom-left pixel is drawn transparent. A null icon when the image
// cannot be read.
QIcon twoCellPicture(const QString& imagePath);

}  // namespace dbf2ext
