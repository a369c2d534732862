#pragma once

#include <cstdint>
#include <functional>

// One-shot timers identified by number, ticking on the thread that starts
// them. Starting a timer that is pending restarts it with the new period;
// each start gives at most one tick.
class TMQTTTimerHost {
public:
  using TTimerEvent = std::function<void(TMQTTTimerHost *Sender, uint32_t anID)>;

  TMQTTTimerHost() = default;
  virtual ~TMQTTTimerHost() = default;
  TMQTTTimerHost(const TMQTTTimerHost &) = delete;
  TMQTTTimerHost &operator=(const TMQTTTimerHost &) = delete;

  virtual void StartTimer(uint32_t anID, uint32_t aPeriodMs) = 0;
  // Nothing happens for a timer that is not pending.
  virtual void StopTimer(uint32_t anID) = 0;

  TTimerEvent OnTimer;
};
