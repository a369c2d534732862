#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

// Runs the event loop until aDone holds or aTimeoutMs has passed.
inline bool RunUntil(const std::function<bool()> &aDone, int aTimeoutMs = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!aDone()) {
    if (clock.elapsed() > aTimeoutMs) return false;
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}
