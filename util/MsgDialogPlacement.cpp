#include "MsgDialogPlacement.h"

int UsableDesktopWidth(int ScreenWidth, const QList<int> &MonitorWidths) {
  if (MonitorWidths.size() < 2) return ScreenWidth;
  return MonitorWidths[0] + MonitorWidths[1];
}

QPoint PlaceMsgDialog(QPoint Cursor, QSize Dialog, int UsableWidth, int MonitorHeight) {
  const int w = Dialog.width();
  const int h = Dialog.height();
  // w / 2 rounded to the nearest whole number, halves to the even one.
  int half = w / 2;
  if (w % 2 != 0 && half % 2 != 0) half += w > 0 ? 1 : -1;

  int x = Cursor.x() - half;
  int y = Cursor.y() - h;
  if (x < MsgDialogMargin) x = MsgDialogMargin;
  if (x > UsableWidth - w - MsgDialogMargin) x = UsableWidth - w - MsgDialogMargin;
  if (y < MsgDialogMargin) y = MsgDialogMargin;
  if (y + h + MsgDialogBottomMargin > MonitorHeight) y = MonitorHeight - h - MsgDialogBottomMargin;
  return {x, y};
}

QString EnglishButtonCaption(const QString &Caption) {
  QString caption = Caption;
  if (caption.contains(QLatin1String("Ja"))) caption = QStringLiteral("Yes");
  if (caption.contains(QLatin1String("Nein"))) caption = QStringLiteral("No");
  if (caption.contains(QLatin1String("Abbrechen"))) caption = QStringLiteral("Cancel");
  return caption;
}
