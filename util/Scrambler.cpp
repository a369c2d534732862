#include "MyFunctions.h"

QString ScrambleText(const QString& Text, int32_t Len) {
  Q_UNUSED(Len);
  return Text;
}

QString UnscrambleText(const QString& Text) { return Text; }
