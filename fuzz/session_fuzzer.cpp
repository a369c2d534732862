// Drives the I/O-free session as a driver does, from the input: switching
// on and off, publishing, subscribing, the link's reports (up, bytes in
// arbitrary chunks, down with a cause), the timers it started, its answers
// to failures, Continue after a step with More and Recycle after each step;
// the broker's packets come from a scripted broker (SessionFuzzBroker).
// After every action of every step the invariants below are checked
// (SessionFuzzModel), and a broken one aborts with
// "fuzz invariant <name> broken: ...":
//   no-write-outside-link  nothing written before LinkUp, after the link closed or dropped, or after DISCONNECT
//   connect-first          the first write of a link is CONNECT, and only the first
//   well-formed            every write is one well-formed client packet of the connection's version
//   max-packet-size        every write within the broker's Maximum Packet Size
//   unique-ids             no two outbound QoS 1/2 PUBLISH / SUBSCRIBE / UNSUBSCRIBE in flight share an identifier
//   receive-maximum        QoS 1/2 PUBLISHes in flight on a connection within the broker's Receive Maximum
//   held-bytes             held QoS 2 bytes within MaxHeldBytes
//   one-outcome            every accepted QoS 1/2 publish ends at most once; at the end it has ended or is in flight
//   qos2-once              a held QoS 2 message is delivered once, and only one the broker sent in its current session
//   no-resend-live         at 5 a PUBLISH goes out again only on a reconnection with a kept session
//   resend-order           re-sent PUBLISHes go out in the order first sent
//   ack-order              PUBACK / PUBREC in the order of their PUBLISHes, PUBREL in the order of the PUBRECs
// PELKO_FUZZ_SKIP=name,name skips invariants while others are looked for;
// PELKO_FUZZ_TRACE=1 prints the driver's steps.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "MQTTSession.h"
#include "SessionFuzzBroker.h"
#include "SessionFuzzModel.h"

using namespace pelko::mqtt;
using namespace pelko::mqtt::fuzz;

namespace {

constexpr int MaxOperations = 400;

const char *const Topics[] = {
    "a", "a/b", "t", "x/y/z", "\xC3\xBC/\xC3\xA4", "long/topic/with/many/levels/to/pass/small/limits/of/the/broker"};
const char *const Filters[] = {"a", "a/#", "+/b", "#", "t", "x/+/z", "$share/g/a"};

template <size_t N>
const char *OneOf(FuzzedDataProvider &anIn, const char *const (&aList)[N]) {
  return aList[anIn.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

std::string Q(TQos aQos) { return "q" + std::to_string(static_cast<int>(aQos)); }

class TFuzzRun {
public:
  explicit TFuzzRun(FuzzedDataProvider &anIn) : FIn(anIn), FModel(FSession) {}

  void Run() {
    SetOptions();
    for (int n = 0; n < MaxOperations && FIn.remaining_bytes() > 0; ++n) Operation();
    FModel.RunDone();
  }

private:
  void SetOptions() {
    TSessionOptions &o = FSession.Options();
    o.Host = "broker";
    o.ClientID = "fz";
    static const TProtocol levels[] = {TProtocol::V31, TProtocol::V311, TProtocol::V5};
    o.Protocol = levels[FIn.ConsumeIntegralInRange<int>(0, 2)];
    o.Clean = FIn.ConsumeBool();
    static const uint16_t keepAlives[] = {0, 1, 5, 60};
    o.KeepAlive = keepAlives[FIn.ConsumeIntegralInRange<int>(0, 3)];
    o.RetryTime = FIn.ConsumeBool() ? FIn.ConsumeIntegralInRange<uint16_t>(1, 4) : 60;
    o.MaxRetries = FIn.ConsumeIntegralInRange<uint16_t>(0, 3);
    o.MaxHeldBytes = FIn.ConsumeBool() ? FIn.ConsumeIntegralInRange<uint64_t>(0, 64) : uint64_t{64} << 20;
    o.KeepAliveWatch = FIn.ConsumeBool();
    o.AutoSubscribe = FIn.ConsumeBool();
    o.MonitorLines = FIn.ConsumeBool();
    o.LocalBounce = FIn.ConsumeIntegralInRange<int>(0, 3) == 0;
    o.ConnAckTimeout = FIn.ConsumeBool() ? 10 : 0;
    if (FIn.ConsumeIntegralInRange<int>(0, 3) == 0) o.Will = TWill{"will", "gone", TQos::AtLeastOnce, false};
    if (FIn.ConsumeIntegralInRange<int>(0, 3) != 0) o.ConnectProperties.SessionExpiryInterval = 3600;
    if (FIn.ConsumeIntegralInRange<int>(0, 3) == 0)
      o.ConnectProperties.MaximumPacketSize = FIn.ConsumeIntegralInRange<uint32_t>(16, 300);
    Trace("options: level " + std::to_string(static_cast<int>(o.Protocol)) + (o.Clean ? " clean" : "") + " keepalive " +
          std::to_string(o.KeepAlive) + " retry " + std::to_string(o.RetryTime) + "x" + std::to_string(o.MaxRetries) +
          " held " + std::to_string(o.MaxHeldBytes) + (o.AutoSubscribe ? " autosubscribe" : "") +
          (o.KeepAliveWatch ? " watch" : ""));
  }

  // Before every input, as a driver does.
  void Prepare() {
    FSession.SetLinkAlive(FModel.LinkAlive());
    TellLinkBacklog(FSession, FModel.Backlog());
  }

  // Carries out a step and what it leads to: the answer to a failure, Continue.
  void Carry(TStep aStep) {
    for (;;) {
      for (const TAction &action : aStep.Actions)
        if (std::optional<TPacket> packet = FModel.Take(aStep, action)) FBroker.Heard(*packet);
      FModel.StepDone();
      if (aStep.AwaitsAnswer != FModel.FailurePending())
        Broken("failure-answered", "a step that awaits an answer without a failure, or the other way round");
      const bool more = aStep.More;
      FSession.Recycle(aStep);
      if (FModel.FailurePending()) {
        FModel.FailureAnswered();
        const bool close = FIn.ConsumeBool();
        Trace(std::string("answer failure: ") + (close ? "close" : "go on"));
        Prepare();
        aStep = FSession.AnswerFailure(close);
        continue;
      }
      if (!more) return;
      Prepare();
      aStep = FSession.Continue();
    }
  }

  void Operation() {
    switch (FIn.ConsumeIntegralInRange<int>(0, 15)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4: Advance(); break;
      case 5: {
        const bool on = FIn.ConsumeBool();
        Trace(std::string("activate ") + (on ? "on" : "off"));
        Prepare();
        Carry(FSession.Activate(on));
        break;
      }
      case 6:
      case 7: Publish(); break;
      case 8: Subscribe(); break;
      case 9: Unsubscribe(); break;
      case 10:
      case 11:
        if (FModel.LinkAlive()) {
          std::string bytes;
          FBroker.Turn(FIn, bytes);
          Deliver(bytes);
        }
        break;
      case 12: LinkEvent(); break;
      case 13: FireTimer(FIn.ConsumeIntegralInRange<size_t>(0, 7)); break;
      case 14: ChangeOptions(); break;
      default:
        if (FIn.ConsumeBool()) {
          FModel.Drain(FIn.ConsumeIntegralInRange<size_t>(0, 4096));
        } else {
          Trace("ping");
          Prepare();
          Carry(FSession.Ping());
        }
        break;
    }
  }

  // The natural next move: connect, link up, the broker's answer, the link's down report.
  void Advance() {
    switch (FModel.Link()) {
      case TLinkStage::None:
        if (FModel.Pending().count(TTimer::Connect)) Fire(TTimer::Connect);
        break;
      case TLinkStage::Connecting: LinkUp(); break;
      case TLinkStage::Up: {
        std::string bytes;
        FBroker.Advance(FIn, bytes);
        if (!bytes.empty()) {
          Deliver(bytes);
        } else if (FModel.Pending().count(TTimer::Retry)) {
          Fire(TTimer::Retry);
        }
        break;
      }
      case TLinkStage::Dropped:
      case TLinkStage::Closing: LinkDown(TLinkError::ClosedByPeer); break;
    }
  }

  void LinkUp() {
    Trace("link up");
    const TSessionOptions &o = FSession.Options();
    const bool v5 = o.Protocol == TProtocol::V5;
    FModel.LinkUpGiven(v5 ? TProtocol::V5 : TProtocol::V311,
                       v5 ? o.ConnectProperties.MaximumPacketSize.value_or(0) : 0);
    FBroker.LinkUp();
    Prepare();
    Carry(FSession.LinkUp());
  }

  void LinkDown(TLinkError aCause) {
    Trace("link down, cause " + std::to_string(static_cast<int>(aCause)));
    FModel.LinkDownGiven();
    FBroker.LinkDown();
    Prepare();
    Carry(FSession.LinkDown(aCause, aCause == TLinkError::None ? "" : "gone"));
  }

  void LinkEvent() {
    static const TLinkError causes[] = {TLinkError::None,         TLinkError::Refused, TLinkError::TimedOut,
                                        TLinkError::ClosedByPeer, TLinkError::Tls,     TLinkError::Network};
    const TLinkError cause = causes[FIn.ConsumeIntegralInRange<int>(0, 5)];
    switch (FModel.Link()) {
      case TLinkStage::None: break;
      case TLinkStage::Up:
        if (FIn.ConsumeBool()) {
          // Down at once; its report comes later.
          Trace("link drops");
          FModel.LinkDropped();
          break;
        }
        LinkDown(cause);
        break;
      default: LinkDown(cause); break;
    }
  }

  void Fire(TTimer aTimer) {
    Trace("timer " + std::to_string(static_cast<int>(aTimer)));
    FModel.TimerFired(aTimer);
    Prepare();
    Carry(FSession.TimerFired(aTimer));
  }

  // Only a timer that is pending fires, as a driver's would.
  void FireTimer(size_t anIndex) {
    const std::set<TTimer> &pending = FModel.Pending();
    if (pending.empty()) return;
    auto it = pending.begin();
    std::advance(it, anIndex % pending.size());
    Fire(*it);
  }

  std::string SomePayload() {
    size_t size = FIn.ConsumeIntegralInRange<size_t>(0, 12);
    if (FIn.ConsumeIntegralInRange<int>(0, 7) == 0) size = FIn.ConsumeIntegralInRange<size_t>(0, 3000);
    return std::string(size, static_cast<char>('A' + size % 26));
  }

  TProperties PublishProperties() {
    TProperties p;
    if (FSession.Options().Protocol != TProtocol::V5 || !FIn.ConsumeBool()) return p;
    if (FIn.ConsumeBool()) p.PayloadFormatIndicator = 1;
    if (FIn.ConsumeBool()) p.MessageExpiryInterval = FIn.ConsumeIntegralInRange<uint32_t>(1, 600);
    if (FIn.ConsumeBool()) p.ContentType = "text/plain";
    if (FIn.ConsumeBool()) p.ResponseTopic = "reply/here";
    if (FIn.ConsumeBool()) p.CorrelationData = std::string("\x01\x02", 2);
    if (FIn.ConsumeBool())
      p.UserProperties.push_back({"name", std::string(FIn.ConsumeIntegralInRange<size_t>(0, 200), 'v')});
    if (FIn.ConsumeIntegralInRange<int>(0, 15) == 0) p.TopicAlias = 1;  // refused by the session
    return p;
  }

  void Publish() {
    const std::string topic = OneOf(FIn, Topics);
    const TQos qos = static_cast<TQos>(FIn.ConsumeIntegralInRange<int>(0, 2));
    const bool retain = FIn.ConsumeIntegralInRange<int>(0, 3) == 0;
    const std::string payload = SomePayload();
    const TProperties properties = PublishProperties();
    Prepare();
    TStep step = FSession.Publish(topic, payload, qos, retain, properties);
    const bool accepted = step.Status == TMQTTStatus::Ok && qos != TQos::AtMostOnce;
    const uint16_t id = step.ID;
    Trace("publish " + Q(qos) + " \"" + topic + "\" " + std::to_string(payload.size()) + " bytes" +
          (retain ? " retained" : "") + ": status " + std::to_string(static_cast<int>(step.Status)) + " id " +
          std::to_string(id));
    Carry(std::move(step));
    if (accepted) FModel.Accepted(id);
  }

  void Subscribe() {
    std::vector<TSubscription> filters(FIn.ConsumeIntegralInRange<size_t>(1, 3));
    const bool v5 = FSession.Options().Protocol == TProtocol::V5;
    for (TSubscription &f : filters) {
      f.Filter = OneOf(FIn, Filters);
      f.Qos = static_cast<TQos>(FIn.ConsumeIntegralInRange<int>(0, 2));
      if (v5) {
        f.NoLocal = f.Filter.rfind("$share/", 0) != 0 && FIn.ConsumeBool();
        f.RetainAsPublished = FIn.ConsumeBool();
        f.RetainHandling = static_cast<TRetainHandling>(FIn.ConsumeIntegralInRange<int>(0, 2));
      }
    }
    TProperties properties;
    if (v5 && FIn.ConsumeBool())
      properties.SubscriptionIdentifiers.push_back(FIn.ConsumeIntegralInRange<uint32_t>(1, 9));
    Prepare();
    TStep step = FSession.Subscribe(filters, properties);
    Trace("subscribe " + std::to_string(filters.size()) + " filters: status " +
          std::to_string(static_cast<int>(step.Status)) + " id " + std::to_string(step.ID));
    Carry(std::move(step));
  }

  void Unsubscribe() {
    std::vector<std::string> filters(FIn.ConsumeIntegralInRange<size_t>(1, 2));
    for (std::string &f : filters) f = OneOf(FIn, Filters);
    Prepare();
    TStep step = FSession.Unsubscribe(filters, {});
    Trace("unsubscribe " + std::to_string(filters.size()) + " filters: status " +
          std::to_string(static_cast<int>(step.Status)) + " id " + std::to_string(step.ID));
    Carry(std::move(step));
  }

  // Between connections a user may pick another version or clean flag.
  void ChangeOptions() {
    TSessionOptions &o = FSession.Options();
    if (FIn.ConsumeBool()) {
      static const TProtocol levels[] = {TProtocol::V31, TProtocol::V311, TProtocol::V5};
      o.Protocol = levels[FIn.ConsumeIntegralInRange<int>(0, 2)];
    } else {
      o.Clean = !o.Clean;
    }
    Trace("options now: level " + std::to_string(static_cast<int>(o.Protocol)) + (o.Clean ? " clean" : ""));
  }

  // The broker's bytes, in chunks of the input's choosing; each chunk as one
  // read, handed in again from where the session stopped taking it.
  void Deliver(const std::string &aBytes) {
    Trace("broker sends " + std::to_string(aBytes.size()) + " bytes");
    std::string_view rest = aBytes;
    while (!rest.empty() && FModel.LinkAlive()) {
      const size_t size = FIn.ConsumeBool() ? rest.size() : FIn.ConsumeIntegralInRange<size_t>(1, rest.size());
      std::string_view chunk = rest.substr(0, size);
      rest.remove_prefix(size);
      if (rest.size() + size != aBytes.size() || !rest.empty()) Trace("read of " + std::to_string(size) + " bytes");
      FModel.Mirror(chunk);
      for (int stalls = 0; !chunk.empty() && FModel.LinkAlive();) {
        Prepare();
        TStep step = FSession.BytesReceived(chunk);
        const size_t taken = std::min(step.Taken, chunk.size());
        Carry(std::move(step));
        chunk.remove_prefix(taken);
        if (taken == 0 && ++stalls > 8) Broken("progress", "BytesReceived takes none of the bytes handed in");
      }
    }
  }

  FuzzedDataProvider &FIn;
  TSession FSession;
  TFuzzModel FModel;
  TFuzzBroker FBroker;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize) {
  FuzzedDataProvider in(aData, aSize);
  if (Tracing()) std::fprintf(stderr, "run of %zu bytes\n", aSize);
  TFuzzRun run(in);
  run.Run();
  return 0;
}
