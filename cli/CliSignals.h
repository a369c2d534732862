#pragma once

// SIGINT and SIGTERM as events on the tool's event loop, so that a signal
// never interrupts the program half-way through anything.

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <functional>

class TCliSignals {
public:
  explicit TCliSignals(boost::asio::io_context &aContext);
  TCliSignals(const TCliSignals &) = delete;
  TCliSignals &operator=(const TCliSignals &) = delete;

  std::function<void(int aSignal)> OnReceived;

private:
  void Wait();
  boost::asio::signal_set FSet;
};
