#include <QApplication>

#include "MsgDialog.h"
#include "ProductName.h"
#include "Unit1.h"

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(ProductNameText());
  // Desktops find the menu entry and its icon for the window by this name.
  QGuiApplication::setDesktopFileName(QStringLiteral("pelko-mqtt-client"));

  // The main window creates its About window, hidden.
  TForm1 form1;
  SetAppMainWindow(&form1);
  form1.show();
  return QApplication::exec();
}
