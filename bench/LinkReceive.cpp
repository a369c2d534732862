// The client on the tool's Asio link or on the window's Qt link, receiving
// from mqtt_bench_peer acting as the broker: N PUBLISH at QOS, at most
// WINDOW unacknowledged (brokers keep 20). Prints the median of ROUNDS runs.
//
//   bench_link_receive asio|qt N QOS WINDOW [ROUNDS]
//
// With a small window the client and the peer take turns, and on an idle
// machine each turn waits for a core to wake: taskset -c N (the peer runs on
// the same core) shows the work instead.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "AsioMQTTClient.h"
#include "QtMQTTClient.h"

namespace {

using Clock = std::chrono::steady_clock;

// The peer on a free port, read from its first line.
FILE *StartPeer(long aCount, int aQos, long aWindow, uint16_t &aPort) {
  const std::string command = std::string(PELKO_BENCH_PEER) + " serve-sub 0 " + std::to_string(aCount) + " " +
                              std::to_string(aQos) + " " + std::to_string(aWindow);
  FILE *peer = ::popen(command.c_str(), "r");
  unsigned port = 0;
  if (!peer || std::fscanf(peer, "%u", &port) != 1) return nullptr;
  aPort = static_cast<uint16_t>(port);
  return peer;
}

double Round(bool anAsio, long aCount, int aQos, long aWindow) {
  uint16_t port = 0;
  FILE *peer = StartPeer(aCount, aQos, aWindow, port);
  if (!peer) {
    std::fprintf(stderr, "bench_link_receive: the peer did not start\n");
    std::exit(2);
  }
  boost::asio::io_context context;
  std::unique_ptr<TMQTTClient> client = anAsio ? NewAsioMQTTClient(context) : NewQtMQTTClient();
  client->SetHost("127.0.0.1");
  client->SetPort(static_cast<int>(port));
  client->SetProtocol(TMQTTProtocol::V311);
  client->SetClean(true);
  long received = 0;
  bool online = false;
  Clock::time_point start;
  client->OnOnline = [&](TMQTTClient *aClient) {
    online = true;
    start = Clock::now();
    aClient->Subscribe("bench/#", static_cast<TMQTTQOSType>(aQos));
  };
  client->OnMsg = [&](TMQTTClient *, const std::string &, const std::string &, TMQTTQOSType, bool) {
    if (++received == aCount) context.stop();
  };
  client->Activate(true);
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(120);
  boost::asio::steady_timer deadline(context, limit);
  deadline.async_wait([&](const boost::system::error_code &) { context.stop(); });
  if (anAsio) context.run();
  while (!anAsio && received < aCount && Clock::now() < limit) {
    {
      QEventLoop loop;
      loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  client->Activate(false);
  deadline.cancel();
  context.restart();
  for (int i = 0; i < 20; ++i) {
    if (anAsio)
      context.run_for(std::chrono::milliseconds(5));
    else
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  client.reset();
  ::pclose(peer);
  if (!online || received < aCount) {
    std::fprintf(stderr, "bench_link_receive: %ld of %ld messages\n", received, aCount);
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: bench_link_receive asio|qt N QOS WINDOW [ROUNDS]\n");
    return 2;
  }
  QCoreApplication app(argc, argv);
  const bool asio = std::string(argv[1]) == "asio";
  const long count = std::atol(argv[2]);
  const int qos = std::atoi(argv[3]);
  const long window = std::atol(argv[4]);
  const int rounds = argc > 5 ? std::atoi(argv[5]) : 5;
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) times.push_back(Round(asio, count, qos, window));
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf("%s link: %ld messages at QoS %d, window %ld: median %.3f s (%.0f ns a message), best %.3f s\n",
              asio ? "Asio" : "Qt", count, qos, window, median, median * 1e9 / static_cast<double>(count),
              times.front());
  return 0;
}
