#include "CliTimer.h"

TCliTimer::TCliTimer(boost::asio::io_context &aContext, std::function<void()> anOnTimeout)
    : FTimer(aContext), FOnTimeout(std::move(anOnTimeout)) {}

void TCliTimer::Start() {
  const uint64_t run = ++FRun;
  FActive = true;
  FTimer.expires_after(FInterval);
  FTimer.async_wait([this, run](const boost::system::error_code &anError) {
    if (anError || run != FRun) return;
    FActive = false;
    FOnTimeout();
  });
}

void TCliTimer::Stop() {
  ++FRun;
  FActive = false;
  FTimer.cancel();
}
