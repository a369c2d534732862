#include "QtTimerHost.h"

TQtTimerHost::TQtTimerHost(QObject *aParent) : QObject(aParent) {}

TQtTimerHost::~TQtTimerHost() {
  for (auto &entry : FTimers) entry.second->stop();
}

void TQtTimerHost::StartTimer(uint32_t anID, uint32_t aPeriodMs) {
  QTimer *&timer = FTimers[anID];
  if (!timer) {
    timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, anID] {
      if (OnTimer) OnTimer(this, anID);
    });
  }
  timer->start(static_cast<int>(aPeriodMs));
}

void TQtTimerHost::StopTimer(uint32_t anID) {
  auto it = FTimers.find(anID);
  if (it != FTimers.end()) it->second->stop();
}

bool TQtTimerHost::IsPending(uint32_t anID) const {
  auto it = FTimers.find(anID);
  return it != FTimers.end() && it->second->isActive();
}
