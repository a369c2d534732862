#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <map>
#include <memory>

#include "MQTTTimerHost.h"

// Numbered one-shot timers on steady timers, ticking on the thread that runs
// the context. A start restarts a pending timer; each start ticks at most once.
class TAsioTimerHost : public TMQTTTimerHost {
public:
  explicit TAsioTimerHost(boost::asio::io_context &aContext);
  ~TAsioTimerHost() override;

  void StartTimer(uint32_t anID, uint32_t aPeriodMs) override;
  void StopTimer(uint32_t anID) override;
  bool IsPending(uint32_t anID) const;

private:
  struct TTimer {
    explicit TTimer(boost::asio::io_context &aContext) : Timer(aContext) {}
    boost::asio::steady_timer Timer;
    uint64_t Start = 0;  // counts starts and stops: a wait that ends for an older one is no tick
    bool Pending = false;
  };

  boost::asio::io_context &FContext;
  // Shared with the waits, which may end after the host is gone.
  std::map<uint32_t, std::shared_ptr<TTimer>> FTimers;
};
