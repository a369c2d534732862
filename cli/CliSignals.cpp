#include "CliSignals.h"

#include <csignal>

TCliSignals::TCliSignals(boost::asio::io_context &aContext) : FSet(aContext, SIGINT, SIGTERM) { Wait(); }

void TCliSignals::Wait() {
  FSet.async_wait([this](const boost::system::error_code &anError, int aSignal) {
    if (anError) return;
    Wait();
    if (OnReceived) OnReceived(aSignal);
  });
}
