#pragma once

// Turns SIGINT and SIGTERM into a Qt signal on the event loop (self-pipe), so
// that the handler never interrupts the program half-way through anything.

#include <QObject>

class QSocketNotifier;

class TCliSignals : public QObject {
  Q_OBJECT
public:
  explicit TCliSignals(QObject *aParent = nullptr);
  ~TCliSignals() override;

Q_SIGNALS:
  void Received(int aSignal);

private:
  void Drain();
  QSocketNotifier *FNotifier = nullptr;
};
