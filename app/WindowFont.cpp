/*
 * Builds a font sized in pixels, not points, so logical DPI is ignored.
 */
#include "WindowFont.h"

#include <QFont>
#include <QStringList>

QFont WindowFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}
