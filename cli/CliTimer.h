#pragma once

// A restartable one-shot timer on the tool's event loop.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>

class TCliTimer {
public:
  TCliTimer(boost::asio::io_context &aContext, std::function<void()> anOnTimeout);
  TCliTimer(const TCliTimer &) = delete;
  TCliTimer &operator=(const TCliTimer &) = delete;

  void SetInterval(std::chrono::milliseconds anInterval) { FInterval = anInterval; }
  std::chrono::milliseconds Interval() const { return FInterval; }
  // Starts the timer, or starts it again with the full interval.
  void Start();
  void Stop();
  bool Active() const { return FActive; }

private:
  boost::asio::steady_timer FTimer;
  std::function<void()> FOnTimeout;
  std::chrono::milliseconds FInterval{0};
  uint64_t FRun = 0;  // a tick of an earlier start is not this one's
  bool FActive = false;
};
