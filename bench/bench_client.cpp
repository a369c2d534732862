// Cost per packet of the client's QoS 1 bookkeeping as the number in flight
// grows: N PUBLISHes with no acknowledgement, then the N PUBACKs in order,
// through a link that only counts bytes. Also one retransmission scan that
// re-sends all N at once. Prints figures; never fails.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uMQTTComps.h"

namespace {

class NullLink : public TMQTTLink {
public:
  void Connect(const TLinkTarget &) override {}
  bool Up() const override { return true; }
  void Write(std::string_view aBytes) override { Bytes += aBytes.size(); }
  std::string LocalPort() const override { return "1"; }
  void Close() override {}
  void Deliver(std::string_view aBytes) { OnReceived(aBytes); }
  size_t Bytes = 0;
};

class NullTimers : public TMQTTTimerHost {
public:
  void StartTimer(uint32_t, uint32_t) override {}
  void StopTimer(uint32_t) override {}
  void Tick(uint32_t anID) { OnTimer(this, anID); }
};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point aFrom) { return std::chrono::duration<double>(Clock::now() - aFrom).count(); }

struct Figures {
  double publishAndAckNs;  // per packet: one PUBLISH plus its PUBACK
  double scanNs;           // per record: one scan that re-sends everything
};

Figures Run(int N) {
  auto link = std::make_unique<NullLink>();
  auto timers = std::make_unique<NullTimers>();
  NullLink *l = link.get();
  NullTimers *t = timers.get();
  TMQTTClient client(std::move(link), std::move(timers));
  client.SetRetryTime(1);
  client.SetMaxRetries(1000);
  const std::string payload(32, 'x');
  // Online: CONNECT out, CONNACK in.
  client.Activate(true);
  t->Tick(TMQTTClient::ConnectTimer);
  l->OnUp();
  l->Deliver(std::string("\x20\x02\x00\x00", 4));

  std::string acks;
  acks.reserve(static_cast<size_t>(N) * 4);
  for (int id = 1; id <= N; ++id) {
    acks += '\x40';
    acks += '\x02';
    acks += static_cast<char>(id >> 8);
    acks += static_cast<char>(id & 0xFF);
  }

  auto start = Clock::now();
  for (int i = 0; i < N; ++i) client.Publish("bench/x", payload, TMQTTQOSType::AtLeastOnce, false);
  for (size_t at = 0; at < acks.size(); at += 4096) l->Deliver(acks.substr(at, 4096));
  const double publishAndAck = Seconds(start);
  if (client.InFlightCount() != 0) std::fprintf(stderr, "unexpected: %zu still in flight\n", client.InFlightCount());

  // Fill again, then one scan in which every record falls due.
  for (int i = 0; i < N; ++i) client.Publish("bench/x", payload, TMQTTQOSType::AtLeastOnce, false);
  start = Clock::now();
  t->Tick(TMQTTClient::RetryTimer);
  const double scan = Seconds(start);
  if (client.InFlightCount() != static_cast<size_t>(N))
    std::fprintf(stderr, "unexpected: %zu in flight\n", client.InFlightCount());
  return {publishAndAck * 1e9 / N, scan * 1e9 / N};
}

Figures Best(int N, int aRuns) {
  Figures best{1e300, 1e300};
  for (int i = 0; i < aRuns; ++i) {
    Figures f = Run(N);
    best.publishAndAckNs = std::min(best.publishAndAckNs, f.publishAndAckNs);
    best.scanNs = std::min(best.scanNs, f.scanNs);
  }
  return best;
}

}  // namespace

int main() {
  const Figures small = Best(1000, 20);
  const Figures large = Best(60000, 5);
  std::printf("%-8s %22s %22s\n", "N", "publish+PUBACK ns/pkt", "full re-send scan ns/pkt");
  std::printf("%-8d %22.0f %22.0f\n", 1000, small.publishAndAckNs, small.scanNs);
  std::printf("%-8d %22.0f %22.0f\n", 60000, large.publishAndAckNs, large.scanNs);
  std::printf("ratio 60000/1000: publish+PUBACK %.2fx, scan %.2fx (goal: within 3x)\n",
              large.publishAndAckNs / small.publishAndAckNs, large.scanNs / small.scanNs);
  return 0;
}
