// Arithmetic of the message box: usable width, placement by the cursor and
// the English button captions.
#pragma once

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

// Margins kept from the left, right and top edges, and from the bottom edge.
constexpr int MsgDialogMargin = 15;
constexpr int MsgDialogBottomMargin = 40;

// The width the dialog may use: the screen width with exactly one monitor,
// otherwise the widths of the first two monitors in the system's order.
int UsableDesktopWidth(int ScreenWidth, const QList<int> &MonitorWidths);

// Top-left corner of a dialog of outer size Dialog whose lower edge stands
// at the cursor, centred on it, kept inside the margins of the usable width
// and of the height of the monitor it stands on.
QPoint PlaceMsgDialog(QPoint Cursor, QSize Dialog, int UsableWidth, int MonitorHeight);

// "Yes", "No" or "Cancel" for a caption containing "Ja", "Nein" or
// "Abbrechen"; any other caption as it is.
QString EnglishButtonCaption(const QString &Caption);
