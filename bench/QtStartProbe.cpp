// Qt's share of a one-shot pelko-mqtt run: the libraries the tool loads, an
// application object, a socket and one turn of the event loop, nothing more.
// bench/one_shot.sh times it beside the tool.

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTimer>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTcpSocket socket;
  QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
  return QCoreApplication::exec();
}
