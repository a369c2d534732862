#include "Bitmaps.h"

#include <QBitmap>
#include <QImage>

// The images live in a static library: register them before first use.
static void InitResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(app);
    Q_INIT_RESOURCE(logo);
    return true;
  }();
  (void)done;
}

QPixmap LoadKeyedBitmap(const QString &resource) {
  InitResources();
  const QImage image(resource);
  if (image.isNull()) return QPixmap();
  QPixmap pixmap = QPixmap::fromImage(image);
  const QColor key = image.pixelColor(0, image.height() - 1);
  pixmap.setMask(pixmap.createMaskFromColor(key, Qt::MaskInColor));
  return pixmap;
}
