#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <map>

#include "MQTTTimerHost.h"

// Numbered one-shot timers over QTimer, ticking on the Qt event loop of the
// thread that owns the object.
class TQtTimerHost : public QObject, public TMQTTTimerHost {
  Q_OBJECT
public:
  explicit TQtTimerHost(QObject *aParent = nullptr);
  ~TQtTimerHost() override;

  void StartTimer(uint32_t anID, uint32_t aPeriodMs) override;
  void StopTimer(uint32_t anID) override;
  bool IsPending(uint32_t anID) const;

private:
  std::map<uint32_t, QTimer *> FTimers;  // children of this object
};
