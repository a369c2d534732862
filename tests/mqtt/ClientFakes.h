#pragma once

// Scripted stand-ins for the client's link and timers, and a fixture that
// records everything the client reports.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "HexText.h"
#include "uMQTTComps.h"

using pelko::mqtt::TimerID;
using pelko::mqtt::TTimer;

// The client tests' name for Unhex.
inline std::string Bytes(std::string_view aHex) { return Unhex(aHex); }

class FakeLink : public TMQTTLink {
public:
  ~FakeLink() override {
    if (Trace) Trace->push_back("Cut");
  }
  void Connect(const TLinkTarget &aTarget) override {
    ++Connects;
    Target = aTarget;
    if (ThrowOnConnect) throw std::runtime_error("connect failed");
  }
  bool Up() const override { return IsConnected; }
  // Records also what a real link would ignore, so that tests see it.
  void Write(std::string_view aBytes) override {
    Written.emplace_back(aBytes);
    if (Trace) Trace->push_back("Write " + Hex(Written.back()));
  }
  std::string LocalPort() const override { return Local; }
  void Close() override { ++CloseRequests; }

  // The attempt succeeds.
  void Accept() {
    IsConnected = true;
    OnUp();
  }
  // Bytes arrive (hex).
  void Deliver(const std::string &aHex) { OnReceived(Bytes(aHex)); }
  void DeliverBytes(const std::string &aBytes) { OnReceived(aBytes); }
  // The attempt fails or the connection ends, with Error and ErrorText.
  void ReportClosed() {
    IsConnected = false;
    OnDown(Error, ErrorText);
  }
  std::vector<std::string> WrittenHex() const {
    std::vector<std::string> out;
    for (const auto &packet : Written) out.push_back(Hex(packet));
    return out;
  }

  bool IsConnected = false;
  bool ThrowOnConnect = false;
  // The target of the last Connect.
  TLinkTarget Target;
  // The cause the next close report gives.
  TLinkError Error = TLinkError::None;
  std::string ErrorText;
  std::string Local = "50213";
  std::vector<std::string> Written;
  int Connects = 0;
  int CloseRequests = 0;
  // When set, also receives "Write <hex>", and "Cut" when the link is
  // destroyed; it may outlive the link.
  std::vector<std::string> *Trace = nullptr;
};

class FakeTimers : public TMQTTTimerHost {
public:
  void StartTimer(uint32_t anID, uint32_t aPeriodMs) override {
    Pending[anID] = aPeriodMs;
    Due[anID] = Now + aPeriodMs;
  }
  void StopTimer(uint32_t anID) override {
    Pending.erase(anID);
    Due.erase(anID);
  }

  bool IsPending(TTimer aTimer) const { return Pending.count(TimerID(aTimer)) != 0; }
  // Period of a pending timer, 0 when it is not pending.
  uint32_t Period(TTimer aTimer) const {
    auto it = Pending.find(TimerID(aTimer));
    return it == Pending.end() ? 0 : it->second;
  }
  // The pending timer aTimer expires.
  void Tick(TTimer aTimer) {
    ASSERT_TRUE(IsPending(aTimer)) << "timer " << TimerID(aTimer) << " not pending";
    OnTimer(this, TimerID(aTimer));
  }
  void Ticks(TTimer aTimer, int aCount) {
    for (int i = 0; i < aCount; ++i) Tick(aTimer);
  }

  // The clock moves on by aMs; every timer that falls due meanwhile ticks,
  // earliest first, with Now at its due time.
  void Advance(uint64_t aMs) {
    const uint64_t end = Now + aMs;
    for (;;) {
      auto next = Due.end();
      for (auto it = Due.begin(); it != Due.end(); ++it)
        if (next == Due.end() || it->second < next->second) next = it;
      if (next == Due.end() || next->second > end) break;
      Now = next->second;
      OnTimer(this, next->first);
    }
    Now = end;
  }

  std::map<uint32_t, uint32_t> Pending;
  // Milliseconds on the clock Advance moves, and when each pending timer is due.
  uint64_t Now = 0;
  std::map<uint32_t, uint64_t> Due;
};

// The subscription list as text: "a pending 3@0 q1", "b granted q1", "c untracked q0".
inline std::vector<std::string> Entries(const TMQTTClient &aClient) {
  std::vector<std::string> out;
  for (const TMQTTSubscription &e : aClient.Subscriptions()) {
    const std::string qos = " q" + std::to_string(static_cast<int>(e.Qos));
    switch (e.State) {
      case pelko::mqtt::TSubscriptionState::Pending:
        out.push_back(e.Filter + " pending " + std::to_string(e.ID) + "@" + std::to_string(e.Position) + qos);
        break;
      case pelko::mqtt::TSubscriptionState::Granted: out.push_back(e.Filter + " granted" + qos); break;
      case pelko::mqtt::TSubscriptionState::Untracked: out.push_back(e.Filter + " untracked" + qos); break;
    }
  }
  return out;
}

struct ReceivedMsg {
  std::string Topic;
  std::string Message;
  TMQTTQOSType Qos;
  bool Retained;
  bool operator==(const ReceivedMsg &o) const {
    return Topic == o.Topic && Message == o.Message && Qos == o.Qos && Retained == o.Retained;
  }
};

inline std::ostream &operator<<(std::ostream &os, const ReceivedMsg &m) {
  return os << "{" << m.Topic << ", " << m.Message << ", " << int(m.Qos) << ", " << m.Retained << "}";
}

class ClientTest : public ::testing::Test {
protected:
  ClientTest() {
    auto link = std::make_unique<FakeLink>();
    auto timers = std::make_unique<FakeTimers>();
    Link = link.get();
    Timers = timers.get();
    Client = std::make_unique<TMQTTClient>(std::move(link), std::move(timers));
    Client->OnMon = [this](TMQTTClient *, const std::string &aStr) { Lines.push_back(aStr); };
    Client->OnOnline = [this](TMQTTClient *) { ++Onlines; };
    Client->OnOffline = [this](TMQTTClient *, bool Graceful) { Offlines.push_back(Graceful); };
    Client->OnEnableChange = [this](TMQTTClient *) { ++EnableChanges; };
    Client->OnMsg = [this](TMQTTClient *, const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos,
                           bool aRetained) {
      Msgs.push_back({aTopic, aMessage, aQos, aRetained});
    };
    Client->OnFailure = [this](TMQTTClient *, int32_t aReason, bool &CloseClient) {
      Failures.push_back(aReason);
      Outcomes.push_back("Failure " + std::to_string(aReason));
      CloseClient = CloseOnFailure;
    };
    Client->OnConnAck = [this](TMQTTClient *, uint8_t aCode, bool SessionPresent) {
      Outcomes.push_back("ConnAck " + std::to_string(aCode) + (SessionPresent ? " present" : ""));
    };
    Client->OnSubscription = [this](TMQTTClient *, const std::string &aFilter, bool Granted, TMQTTQOSType aQos) {
      Outcomes.push_back("Subscription " + aFilter +
                         (Granted ? " granted " + std::to_string(static_cast<int>(aQos)) : " refused"));
    };
    Client->OnDelivered = [this](TMQTTClient *, uint16_t anID) {
      Outcomes.push_back("Delivered " + std::to_string(anID));
    };
    Client->OnGivenUp = [this](TMQTTClient *, uint16_t anID, pelko::mqtt::TMQTTStatus) {
      Outcomes.push_back("GivenUp " + std::to_string(anID));
    };
    Client->OnConnectFailed = [this](TMQTTClient *, TLinkError anError, pelko::mqtt::TMQTTStatus,
                                     const std::string &aText) {
      Outcomes.push_back("ConnectFailed " + std::to_string(static_cast<int>(anError)) + " " + aText);
    };
    Client->SetClean(true);
    Client->SetHost("broker.local");
  }

  // Switched on, connected, CONNACK 0 received; records cleared.
  void GoOnline() {
    Client->Activate(true);
    Timers->Tick(TTimer::Connect);
    Link->Accept();
    Link->Deliver("20 02 00 00");
    ASSERT_TRUE(Client->Online());
    Forget();
  }
  // Every identifier taken by a QoS 1 PUBLISH in flight; records cleared.
  void FillInFlight() {
    while (Client->Publish("f", "", TMQTTQOSType::AtLeastOnce, false).Ok()) {
    }
    Forget();
  }
  // Entries kept for AutoSubscribe, recorded while offline.
  void Keep(const std::string &aFilter, TMQTTQOSType aQos) {
    const bool autoSubscribe = Client->AutoSubscribe();
    Client->SetAutoSubscribe(true);
    EXPECT_EQ(Client->Subscribe(aFilter, aQos).Status, TMQTTSendStatus::Recorded);
    Client->SetAutoSubscribe(autoSubscribe);
  }
  void Forget() {
    Lines.clear();
    Outcomes.clear();
    Link->Written.clear();
    Msgs.clear();
  }

  FakeLink *Link = nullptr;
  FakeTimers *Timers = nullptr;
  std::unique_ptr<TMQTTClient> Client;
  std::vector<std::string> Lines;
  // The outcome events, one text each ("ConnAck 0 present", "Subscription a granted 1", ...).
  std::vector<std::string> Outcomes;
  std::vector<ReceivedMsg> Msgs;
  std::vector<bool> Offlines;
  std::vector<int32_t> Failures;
  bool CloseOnFailure = true;
  int Onlines = 0;
  int EnableChanges = 0;
};
