#include <QApplication>

#include "About.h"
#include "MsgDialog.h"
#include "ProductName.h"
#include "Unit1.h"

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(ProductNameText());
  // Desktops find the menu entry and its icon for the window by this name.
  QGuiApplication::setDesktopFileName(QStringLiteral("pelko-mqtt-client"));

  TForm1 form1;
  Form1 = &form1;
  SetAppMainWindow(&form1);
  auto *formAbout = new TFormAbout(&form1);
  FormAbout = formAbout;

  form1.show();
  const int result = QApplication::exec();
  FormAbout = nullptr;
  return result;
}
