// Cost per packet of the client's QoS 1 bookkeeping as the number in flight
// grows: N PUBLISHes with no acknowledgement, then the N PUBACKs in order,
// through a link that only counts bytes. Also one retransmission scan that
// re-sends all N at once. Prints figures; never fails.
//
// Beside the times: heap allocations per packet on the same paths, and how
// often a large received payload is allocated between the bytes entering the
// client and its OnMsg (each such allocation is a copy of it).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "uMQTTComps.h"

namespace {

// Allocations while counting is on, their bytes, and those of at least LargeFrom bytes.
struct AllocationCount {
  bool On = false;
  size_t LargeFrom = SIZE_MAX;
  uint64_t All = 0;
  uint64_t Large = 0;
  uint64_t Bytes = 0;
} Allocations;

void *Allocate(size_t aSize) {
  if (Allocations.On) {
    ++Allocations.All;
    Allocations.Bytes += aSize;
    if (aSize >= Allocations.LargeFrom) ++Allocations.Large;
  }
  if (void *p = std::malloc(aSize ? aSize : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void *operator new(size_t aSize) { return Allocate(aSize); }
void *operator new[](size_t aSize) { return Allocate(aSize); }
void operator delete(void *aPointer) noexcept { std::free(aPointer); }
void operator delete[](void *aPointer) noexcept { std::free(aPointer); }
void operator delete(void *aPointer, size_t) noexcept { std::free(aPointer); }
void operator delete[](void *aPointer, size_t) noexcept { std::free(aPointer); }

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
  void Tick(pelko::mqtt::TTimer aTimer) { OnTimer(this, pelko::mqtt::TimerID(aTimer)); }
};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point aFrom) { return std::chrono::duration<double>(Clock::now() - aFrom).count(); }

// A client online over a NullLink.
struct Bench {
  NullLink *Link = nullptr;
  NullTimers *Timers = nullptr;
  std::unique_ptr<TMQTTClient> Client;

  Bench() {
    auto link = std::make_unique<NullLink>();
    auto timers = std::make_unique<NullTimers>();
    Link = link.get();
    Timers = timers.get();
    Client = std::make_unique<TMQTTClient>(std::move(link), std::move(timers));
    Client->SetRetryTime(1);
    Client->SetMaxRetries(1000);
    // Online: CONNECT out, CONNACK in.
    Client->Activate(true);
    Timers->Tick(pelko::mqtt::TTimer::Connect);
    Link->OnUp();
    Link->Deliver(std::string("\x20\x02\x00\x00", 4));
  }
};

struct Figures {
  double publishAndAckNs;  // per packet: one PUBLISH plus its PUBACK
  double scanNs;           // per record: one scan that re-sends everything
  double publishAndAckAllocations;
  double scanAllocations;
};

Figures Run(int N, bool aCount = false) {
  Bench b;
  TMQTTClient &client = *b.Client;
  const std::string payload(32, 'x');

  std::string acks;
  acks.reserve(static_cast<size_t>(N) * 4);
  for (int id = 1; id <= N; ++id) {
    acks += '\x40';
    acks += '\x02';
    acks += static_cast<char>(id >> 8);
    acks += static_cast<char>(id & 0xFF);
  }
  std::vector<std::string_view> slices;
  for (size_t at = 0; at < acks.size(); at += 4096) slices.push_back(std::string_view(acks).substr(at, 4096));

  Allocations = AllocationCount{aCount};
  auto start = Clock::now();
  for (int i = 0; i < N; ++i) client.Publish("bench/x", payload, TMQTTQOSType::AtLeastOnce, false);
  for (std::string_view slice : slices) b.Link->Deliver(slice);
  const double publishAndAck = Seconds(start);
  const uint64_t publishAndAckAllocations = Allocations.All;
  Allocations.On = false;
  if (client.InFlightCount() != 0) std::fprintf(stderr, "unexpected: %zu still in flight\n", client.InFlightCount());

  // Fill again, then one scan in which every record falls due.
  for (int i = 0; i < N; ++i) client.Publish("bench/x", payload, TMQTTQOSType::AtLeastOnce, false);
  Allocations = AllocationCount{aCount};
  start = Clock::now();
  b.Timers->Tick(pelko::mqtt::TTimer::Retry);
  const double scan = Seconds(start);
  const uint64_t scanAllocations = Allocations.All;
  Allocations.On = false;
  if (client.InFlightCount() != static_cast<size_t>(N))
    std::fprintf(stderr, "unexpected: %zu in flight\n", client.InFlightCount());
  return {publishAndAck * 1e9 / N, scan * 1e9 / N, double(publishAndAckAllocations) / N, double(scanAllocations) / N};
}

Figures Best(int N, int aRuns) {
  Figures best{1e300, 1e300, 0, 0};
  for (int i = 0; i < aRuns; ++i) {
    Figures f = Run(N);
    best.publishAndAckNs = std::min(best.publishAndAckNs, f.publishAndAckNs);
    best.scanNs = std::min(best.scanNs, f.scanNs);
  }
  return best;
}

// One QoS 1 PUBLISH with a payload of aPayloadSize bytes handed to the client
// in slices of aSlice bytes: the allocations of at least the payload's size
// from the first byte in until OnMsg, and the bytes of all allocations then.
struct PayloadFigures {
  uint64_t allocations;
  double bytesPerPayload;
};

PayloadFigures PayloadAllocations(size_t aPayloadSize, size_t aSlice) {
  Bench b;
  const std::string topic = "bench/large";
  const std::string payload(aPayloadSize, 'p');
  std::string packet(1, '\x32');
  size_t remaining = 2 + topic.size() + 2 + payload.size();
  do {
    uint8_t byte = remaining & 0x7F;
    remaining >>= 7;
    if (remaining) byte |= 0x80;
    packet += static_cast<char>(byte);
  } while (remaining);
  packet += static_cast<char>(topic.size() >> 8);
  packet += static_cast<char>(topic.size() & 0xFF);
  packet += topic;
  packet += std::string("\x00\x01", 2);  // packet identifier 1
  packet += payload;

  PayloadFigures figures{0, 0};
  bool received = false;
  b.Client->OnMsg = [&](TMQTTClient *, const std::string &, const std::string &aPayload, TMQTTQOSType, bool) {
    figures.allocations = Allocations.Large;
    figures.bytesPerPayload = double(Allocations.Bytes) / double(aPayloadSize);
    Allocations.On = false;
    received = aPayload.size() == aPayloadSize;
  };
  Allocations = AllocationCount{true, aPayloadSize};
  for (size_t at = 0; at < packet.size(); at += aSlice) b.Link->Deliver(std::string_view(packet).substr(at, aSlice));
  Allocations.On = false;
  if (!received) std::fprintf(stderr, "unexpected: the large message did not arrive whole\n");
  return figures;
}

}  // namespace

int main() {
  const Figures small = Best(1000, 20);
  const Figures large = Best(60000, 5);
  const Figures counted = Run(1000, true);
  std::printf("%-8s %22s %22s\n", "N", "publish+PUBACK ns/pkt", "full re-send scan ns/pkt");
  std::printf("%-8d %22.0f %22.0f\n", 1000, small.publishAndAckNs, small.scanNs);
  std::printf("%-8d %22.0f %22.0f\n", 60000, large.publishAndAckNs, large.scanNs);
  std::printf("ratio 60000/1000: publish+PUBACK %.2fx, scan %.2fx (goal: within 3x)\n",
              large.publishAndAckNs / small.publishAndAckNs, large.scanNs / small.scanNs);
  std::printf("heap allocations at 1000: %.2f per publish+PUBACK, %.2f per re-sent record\n",
              counted.publishAndAckAllocations, counted.scanAllocations);
  // A 256 KiB payload, whole in one read, in reads of 256 KiB (the most the
  // Qt link hands on at once), 64 KiB and 4 KiB.
  const size_t payloadSize = 256 * 1024;
  for (size_t slice : {size_t{1} << 20, size_t{256} * 1024, size_t{64} * 1024, size_t{4} * 1024}) {
    const PayloadFigures p = PayloadAllocations(payloadSize, slice);
    std::printf(
        "payload allocations per message: %llu (256 KiB payload, reads of %zu KiB; %.2f payloads' worth allocated in "
        "all)\n",
        static_cast<unsigned long long>(p.allocations), slice / 1024, p.bytesPerPayload);
  }
  return 0;
}
