#pragma once

#include <boost/asio/io_context.hpp>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

// One Asio context for the test's links; the Qt event loop runs beside it.
inline boost::asio::io_context &Context() {
  static boost::asio::io_context context;
  return context;
}

// Runs both event loops until aDone holds or aTimeoutMs has passed.
inline bool RunUntil(const std::function<bool()> &aDone, int aTimeoutMs = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!aDone()) {
    if (clock.elapsed() > aTimeoutMs) return false;
    QEventLoop loop;
    QTimer::singleShot(2, &loop, &QEventLoop::quit);
    loop.exec();
    Context().restart();
    Context().run_for(std::chrono::milliseconds(3));
  }
  return true;
}

inline void RunFor(int aMs) {
  RunUntil([] { return false; }, aMs);
}
