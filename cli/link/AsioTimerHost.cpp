/*
 * Runs one-shot timers by ID, each with a Start number that tells its current run from older ones.
 * Starting, stopping and destruction raise that number, because cancel() cannot take back a
 * handler already queued; a handler calls OnTimer only while its own number still matches.
 */
#include "AsioTimerHost.h"

#include <chrono>

TAsioTimerHost::TAsioTimerHost(boost::asio::io_context &aContext) : FContext(aContext) {}

TAsioTimerHost::~TAsioTimerHost() {
  for (auto &entry : FTimers) {
    ++entry.second->Start;
    entry.second->Pending = false;
    entry.second->Timer.cancel();
  }
}

void TAsioTimerHost::StartTimer(uint32_t anID, uint32_t aPeriodMs) {
  std::shared_ptr<TTimer> &timer = FTimers[anID];
  if (!timer) timer = std::make_shared<TTimer>(FContext);
  const uint64_t start = ++timer->Start;
  timer->Pending = true;
  timer->Timer.expires_after(std::chrono::milliseconds(aPeriodMs));
  std::weak_ptr<TTimer> weak = timer;
  timer->Timer.async_wait([this, weak, start, anID](const boost::system::error_code &) {
    const std::shared_ptr<TTimer> t = weak.lock();
    // Restarted, stopped or torn down meanwhile.
    if (!t || t->Start != start || !t->Pending) return;
    // Cleared before the call, so that OnTimer can start the same ID again and leave it pending.
    t->Pending = false;
    if (OnTimer) OnTimer(this, anID);
  });
}

void TAsioTimerHost::StopTimer(uint32_t anID) {
  auto it = FTimers.find(anID);
  if (it == FTimers.end()) return;
  ++it->second->Start;
  it->second->Pending = false;
  it->second->Timer.cancel();
}

bool TAsioTimerHost::IsPending(uint32_t anID) const {
  auto it = FTimers.find(anID);
  return it != FTimers.end() && it->second->Pending;
}
