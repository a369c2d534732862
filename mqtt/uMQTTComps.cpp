#include "uMQTTComps.h"

#include <utility>

namespace {

std::string Dec(uint32_t aValue) { return std::to_string(aValue); }

constexpr uint32_t FirstConnectDelayMs = 100;
constexpr uint32_t ReconnectDelayMs = 6000;
constexpr uint32_t RetryTickMs = 100;
constexpr uint32_t GrantedPosition = 255;
constexpr uint32_t LastTrackedPosition = 254;

// A SUBSCRIBE list can be the client's own Subscriptions; work on a copy then.
const TTaggedTextList *Detached(const TTaggedTextList *Topics, const TTaggedTextList *aOwn, TTaggedTextList &aCopy) {
  if (Topics != aOwn) return Topics;
  aCopy = *Topics;
  return &aCopy;
}

}  // namespace

TMQTTClient::TMQTTClient(std::unique_ptr<TMQTTLink> aLink, std::unique_ptr<TMQTTTimerHost> aTimers)
    : Link(std::move(aLink)),
      Parser(std::make_unique<TMQTTParser>()),
      InFlight(std::make_unique<TMQTTPacketStore>()),
      Releasables(std::make_unique<TMQTTMessageStore>()),
      Subscriptions(std::make_unique<TTaggedTextList>()),
      Timers(std::move(aTimers)) {
  Parser->OnSend = [this](TMQTTParser *, uint16_t anID, int32_t Retry, TByteStream &aStream) {
    DoSend(anID, Retry, aStream);
  };
  // After a malformed length the rest of the stream is noise: nothing of it is handled.
  Parser->OnConnAck = [this](TMQTTParser *, uint8_t aCode) {
    if (!FDiscarding) RxConnAck(aCode);
  };
  Parser->OnPublish = [this](TMQTTParser *, uint16_t anID, const std::string &aTopic, const std::string &aMessage) {
    if (!FDiscarding) RxPublish(anID, aTopic, aMessage);
  };
  Parser->OnSubAck = [this](TMQTTParser *, uint16_t anID, const std::vector<TMQTTQOSType> &Qoss) {
    if (!FDiscarding) RxSubAck(anID, Qoss);
  };
  Parser->OnUnsubAck = [this](TMQTTParser *, uint16_t anID) {
    if (!FDiscarding) RxUnsubAck(anID);
  };
  Parser->OnPubAck = [this](TMQTTParser *, uint16_t anID) {
    if (!FDiscarding) RxPubAck(anID);
  };
  Parser->OnPubRel = [this](TMQTTParser *, uint16_t anID) {
    if (!FDiscarding) RxPubRel(anID);
  };
  Parser->OnPubRec = [this](TMQTTParser *, uint16_t anID) {
    if (!FDiscarding) RxPubRec(anID);
  };
  Parser->OnPubComp = [this](TMQTTParser *, uint16_t anID) {
    if (!FDiscarding) RxPubComp(anID);
  };
  Parser->OnMalformed = [this](TMQTTParser *) {
    if (!FDiscarding) RxMalformed();
  };
  Parser->SetKeepAlive(10);

  Timers->OnTimer = [this](TMQTTTimerHost *, uint32_t anID) { TimerProc(anID); };

  Link->OnDataAvailable = [this](TMQTTLink *, uint16_t ErrCode) { LinkData(ErrCode); };
  Link->OnSessionConnected = [this](TMQTTLink *, uint16_t ErrCode) { LinkConnected(ErrCode); };
  Link->OnSessionClosed = [this](TMQTTLink *, uint16_t ErrCode) { LinkClosed(ErrCode); };
}

TMQTTClient::~TMQTTClient() {
  Releasables->Clear();
  Subscriptions->Clear();
  InFlight->Clear();
  Timers->StopTimer(ConnectTimer);
  Timers->StopTimer(PingTimer);
  Timers->StopTimer(RetryTimer);
  Timers->OnTimer = nullptr;
  // A close report of the link must not reach a client being torn down.
  Link->OnDataAvailable = nullptr;
  Link->OnSessionConnected = nullptr;
  Link->OnSessionClosed = nullptr;
  try {
    Link->Close();
  } catch (...) {
  }
}

void TMQTTClient::Activate(bool Enable) {
  if (Enable == FEnable) return;
  FEnable = Enable;
  try {
    if (Link->Connected()) {
      Parser->SendDisconnect();
      FGraceful = true;
    }
    Link->CloseDelayed();
  } catch (...) {
  }
  if (Enable) {
    Timers->StartTimer(ConnectTimer, FirstConnectDelayMs);
  } else {
    Timers->StopTimer(ConnectTimer);
    Timers->StopTimer(PingTimer);
    Timers->StopTimer(RetryTimer);
  }
  if (OnEnableChange) OnEnableChange(this);
}

void TMQTTClient::TimerProc(uint32_t anID) {
  Timers->StopTimer(anID);
  switch (anID) {
    case ConnectTimer: ConnectAttempt(); break;
    case PingTimer: Ping(); break;
    case RetryTimer:
      RetransmitScan();
      // Not after a switch-off from inside the scan: the timer runs only while online.
      if (FEnable && FOnline) Timers->StartTimer(RetryTimer, RetryTickMs);
      break;
    default: break;
  }
}

void TMQTTClient::ConnectAttempt() {
  Mon("Connecting to " + FHost + " on Port " + std::to_string(FPort));
  Link->SetAddr(FHost);
  Link->SetPort(std::to_string(FPort));
  Link->SetProto("tcp");
  try {
    Link->Connect();
  } catch (...) {
    // Handled as the failed attempt it is, so that the next one gets scheduled.
    LinkClosed(0);
  }
}

void TMQTTClient::LinkConnected(uint16_t ErrCode) {
  if (ErrCode != 0) return;
  FGraceful = false;
  FDiscarding = false;
  Parser->Reset();
  std::string id = ClientID();
  if (id.empty()) id = "CID" + Link->GetXPort();
  if (OnClientID) OnClientID(this, id);
  SetClientID(id);
  if (Clean()) {
    InFlight->Clear();
    Releasables->Clear();
  }
  bool built = FBroker ? Parser->SendBrokerConnect(id, Username(), Password(), KeepAlive(), Clean())
                       : Parser->SendConnect(id, Username(), Password(), KeepAlive(), Clean());
  if (!built) {
    Mon("CONNECT not sent: packet too large.");
    Link->CloseDelayed();
  }
}

void TMQTTClient::LinkData(uint16_t ErrCode) {
  if (ErrCode != 0) return;
  std::string data = Link->ReceiveStrA();
  if (FDiscarding) return;
  Parser->Parse(data);
}

void TMQTTClient::LinkClosed(uint16_t) {
  Timers->StopTimer(PingTimer);
  Timers->StopTimer(RetryTimer);
  if (OnOffline && FOnline) OnOffline(this, FGraceful);
  FOnline = false;
  if (FEnable) Timers->StartTimer(ConnectTimer, ReconnectDelayMs);
}

void TMQTTClient::RxMalformed() {
  FDiscarding = true;
  Mon("Malformed packet received: closing the connection.");
  Link->CloseDelayed();
}

void TMQTTClient::RxConnAck(uint8_t aCode) {
  Mon("Connection " + ConnAckCodeText(aCode));
  if (aCode != 0) {
    Activate(false);
    return;
  }
  FOnline = true;
  FGraceful = false;
  Timers->StartTimer(RetryTimer, RetryTickMs);
  if (OnOnline) OnOnline(this);
  if (FAutoSubscribe && !Subscriptions->Empty()) {
    const TTaggedTextList entries = *Subscriptions;
    for (const TTaggedText &entry : entries) {
      uint16_t id = NextMessageID();
      if (id == 0) {
        Mon("No free message ID: SUBSCRIBE not sent.");
        continue;
      }
      Sent(Parser->SendSubscribe(id, entry.Text, static_cast<TMQTTQOSType>(entry.Tag & 3)), "SUBSCRIBE", id);
    }
  }
}

void TMQTTClient::DoSend(uint16_t anID, int32_t Retry, TByteStream &aStream) {
  if (!Link->Connected()) return;
  Timers->StopTimer(PingTimer);
  if (KeepAlive() > 0) Timers->StartTimer(PingTimer, static_cast<uint32_t>(KeepAlive()) * 750u);
  const uint8_t first = aStream.Size() > 0 ? static_cast<uint8_t>(aStream.Data()[0]) : 0;
  const unsigned qos = (first >> 1) & 3u;
  const unsigned type = first >> 4;
  const bool keep =
      (qos == 1 || qos == 2) && (type == mtPUBLISH || type == mtSUBSCRIBE || type == mtUNSUBSCRIBE) && anID > 0;
  if (keep) InFlight->AddPacket(anID, aStream, static_cast<uint32_t>(Retry), RetryTime());
  // Written before the line, so that a handler of the line cannot touch the
  // codec's buffer before it has gone out.
  if (aStream.Size() > 0) Link->Send(aStream.Data(), aStream.Size());
  if (keep) Mon("Message " + Dec(anID) + " created.");
  // No yield after the write: on one event loop it hands nothing on, and a
  // sched_yield per packet cost most of the client's time under load.
}

uint16_t TMQTTClient::NextMessageID() {
  uint16_t id = InFlight->NextFreeID(FMessageID);
  if (id != 0) FMessageID = id;
  return id;
}

void TMQTTClient::Ping() { Parser->SendPing(); }

void TMQTTClient::Mon(const std::string &aStr) {
  if (OnMon) OnMon(this, aStr);
}

void TMQTTClient::SetWill(const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos, bool aRetain) {
  Parser->SetWill(aTopic, aMessage, aQos, aRetain);
}

bool TMQTTClient::Sent(bool aBuilt, const char *aWhat, uint16_t anID) {
  if (!aBuilt) Mon(std::string(aWhat) + " " + Dec(anID) + " not sent: packet too large.");
  return aBuilt;
}

void TMQTTClient::Publish(const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos, bool aRetain) {
  if (FLocalBounce && OnMsg) {
    for (const TTaggedText &entry : *Subscriptions) {
      if (TopicMatches(entry.Text, aTopic)) {
        OnMsg(this, aTopic, aMessage, aQos, false);
        break;
      }
    }
  }
  uint16_t id = NextMessageID();
  if (id == 0) {
    Mon("No free message ID: PUBLISH not sent.");
    return;
  }
  Sent(Parser->SendPublish(id, aTopic, aMessage, aQos, false, aRetain), "PUBLISH", id);
}

void TMQTTClient::Subscribe(const std::string &aTopic, TMQTTQOSType aQos) {
  if (aTopic.empty()) return;
  uint16_t id = NextMessageID();
  if (id == 0) {
    Mon("No free message ID: SUBSCRIBE not sent.");
    return;
  }
  const uint32_t tag = (static_cast<uint32_t>(id) << 16) + aQos;
  int index = Subscriptions->IndexOf(aTopic);
  uint32_t oldTag = 0;
  if (index >= 0) {
    oldTag = Subscriptions->Tag(index);
    Subscriptions->SetTag(index, tag);
  } else {
    Subscriptions->Add(aTopic, tag);
  }
  if (!Sent(Parser->SendSubscribe(id, aTopic, aQos), "SUBSCRIBE", id)) {
    if (index >= 0)
      Subscriptions->SetTag(index, oldTag);
    else
      Subscriptions->Delete(Subscriptions->Count() - 1);
  }
}

void TMQTTClient::Subscribe(const TTaggedTextList *Topics) {
  if (!Topics) return;
  if (Topics->Empty()) {
    Mon("SUBSCRIBE without topics not sent.");
    return;
  }
  TTaggedTextList copy;
  Topics = Detached(Topics, Subscriptions.get(), copy);
  uint16_t id = NextMessageID();
  if (id == 0) {
    Mon("No free message ID: SUBSCRIBE not sent.");
    return;
  }
  TTaggedTextList before = *Subscriptions;
  for (int i = 0; i < Topics->Count(); ++i) {
    const uint32_t q = Topics->Tag(i) & 3u;
    const uint32_t position = static_cast<uint32_t>(i);
    const uint32_t tag = position <= LastTrackedPosition ? (static_cast<uint32_t>(id) << 16) + (position << 8) + q : q;
    int index = Subscriptions->IndexOf(Topics->Text(i));
    if (index >= 0)
      Subscriptions->SetTag(index, tag);
    else
      Subscriptions->Add(Topics->Text(i), tag);
  }
  if (!Sent(Parser->SendSubscribe(id, *Topics), "SUBSCRIBE", id)) *Subscriptions = std::move(before);
}

namespace {

// Index of the last entry with exactly aText, or -1.
int LastIndexOf(const TTaggedTextList &aList, const std::string &aText) {
  for (int i = aList.Count() - 1; i >= 0; --i)
    if (aList.Text(i) == aText) return i;
  return -1;
}

}  // namespace

void TMQTTClient::Unsubscribe(const std::string &aTopic) {
  if (aTopic.empty()) return;
  uint16_t id = NextMessageID();
  if (id == 0) {
    Mon("No free message ID: UNSUBSCRIBE not sent.");
    return;
  }
  int index = LastIndexOf(*Subscriptions, aTopic);
  uint32_t oldTag = 0;
  if (index >= 0) {
    oldTag = Subscriptions->Tag(index);
    Subscriptions->Delete(index);
  }
  if (!Sent(Parser->SendUnsubscribe(id, aTopic), "UNSUBSCRIBE", id) && index >= 0)
    Subscriptions->Insert(index, aTopic, oldTag);
}

void TMQTTClient::Unsubscribe(const TTaggedTextList *Topics) {
  if (!Topics) return;
  TTaggedTextList copy;
  Topics = Detached(Topics, Subscriptions.get(), copy);
  uint16_t id = NextMessageID();
  if (id == 0) {
    Mon("No free message ID: UNSUBSCRIBE not sent.");
    return;
  }
  TTaggedTextList before = *Subscriptions;
  for (const TTaggedText &topic : *Topics) {
    int index = LastIndexOf(*Subscriptions, topic.Text);
    if (index >= 0) Subscriptions->Delete(index);
  }
  if (!Sent(Parser->SendUnsubscribe(id, *Topics), "UNSUBSCRIBE", id)) *Subscriptions = std::move(before);
}

void TMQTTClient::RxSubAck(uint16_t anID, const std::vector<TMQTTQOSType> &Qoss) {
  InFlight->DelPacket(anID);
  Mon("Message " + Dec(anID) + " disposed of.");
  // Identifier 0 would match the untracked tags; only pending tags are granted.
  if (anID == 0) return;
  for (size_t i = 0; i < Qoss.size() && i <= LastTrackedPosition; ++i) {
    for (int k = 0; k < Subscriptions->Count(); ++k) {
      const uint32_t tag = Subscriptions->Tag(k);
      if ((tag >> 16) == anID && ((tag >> 8) & 0xFFu) == i)
        Subscriptions->SetTag(k, (GrantedPosition << 8) + (Qoss[i] & 3u));
    }
  }
}

void TMQTTClient::RxUnsubAck(uint16_t anID) {
  InFlight->DelPacket(anID);
  Mon("Message " + Dec(anID) + " disposed of.");
}

void TMQTTClient::RxPubAck(uint16_t anID) {
  InFlight->DelPacket(anID);
  Mon("ACK Message " + Dec(anID) + " disposed of.");
}

void TMQTTClient::RxPubComp(uint16_t anID) {
  InFlight->DelPacket(anID);
  Mon("COMP Message " + Dec(anID) + " disposed of.");
}

void TMQTTClient::RxPubRec(uint16_t anID) {
  if (TMQTTPacket *record = InFlight->GetPacket(anID)) {
    record->Counter = RetryTime();
    if (record->Publishing) {
      record->Publishing = false;
      Mon("REC Message " + Dec(anID) + " recorded.");
    } else {
      Mon("REC Message " + Dec(anID) + " already recorded.");
    }
  } else {
    Mon("REC Message " + Dec(anID) + " not found.");
  }
  Parser->SendPubRel(anID, false);
}

void TMQTTClient::RxPublish(uint16_t anID, const std::string &aTopic, const std::string &aMessage) {
  const TMQTTQOSType qos = Parser->RxQos;
  const bool retain = Parser->RxRetain;
  switch (qos) {
    case qtAT_MOST_ONCE:
      if (OnMsg) OnMsg(this, aTopic, aMessage, qtAT_MOST_ONCE, retain);
      break;
    case qtAT_LEAST_ONCE:
      Parser->SendPubAck(anID);
      if (OnMsg) OnMsg(this, aTopic, aMessage, qtAT_LEAST_ONCE, retain);
      break;
    case qtEXACTLY_ONCE:
      Parser->SendPubRec(anID);
      if (Releasables->GetMsg(anID)) {
        Mon("Message " + Dec(anID) + " already stored.");
      } else {
        Releasables->AddMsg(anID, aTopic, aMessage, qtEXACTLY_ONCE, 0, 0, retain);
        Mon("Message " + Dec(anID) + " stored and idle.");
      }
      break;
    default: break;
  }
}

void TMQTTClient::RxPubRel(uint16_t anID) {
  if (TMQTTMessage *record = Releasables->GetMsg(anID)) {
    // Handlers may call back into the client; work on copies.
    const std::string topic = record->Topic;
    const std::string message = record->Message;
    const TMQTTQOSType qos = record->Qos;
    const bool retained = record->Retained;
    Mon("REL Message " + Dec(anID) + " publishing @ " + QOSNames[qos & 3]);
    if (OnMsg) OnMsg(this, topic, message, qos, retained);
    if (Releasables->GetMsg(anID) == record) Releasables->Remove(record);
    Mon("REL Message " + Dec(anID) + " removed from storage.");
  } else {
    Mon("REL Message " + Dec(anID) + " has been already removed from storage.");
  }
  Parser->SendPubComp(anID);
}

void TMQTTClient::RetransmitScan() {
  InFlight->VisitBackward([this](TMQTTPacket *record) {
    // Countdowns stand still while the link is down, so nothing is re-sent into the void.
    if (!Link->Connected()) return;
    if (record->Counter == 0) return;
    if (--record->Counter > 0) return;
    ++record->Retries;
    const uint16_t id = record->ID;
    const int32_t retries = record->Retries;
    if (retries > MaxRetries()) {
      bool closeClient = true;
      if (OnFailure) OnFailure(this, 1, closeClient);
      if (closeClient) Link->CloseDelayed();
      return;
    }
    if (record->Publishing) {
      std::unique_ptr<TMQTTPacket> old = InFlight->Remove(record);
      Mon("Message " + Dec(id) + " disposed of..");
      Mon("Re-issuing Message " + Dec(id) + " Retry " + std::to_string(retries));
      SetDup(old->Msg, true);
      if (Link->Connected())
        DoSend(id, retries, old->Msg);
      else
        InFlight->AddPacket(id, old->Msg, static_cast<uint32_t>(retries), RetryTime());
    } else {
      record->Counter = RetryTime();
      Mon("Re-issuing PUBREL Message " + Dec(id) + " Retry " + std::to_string(retries));
      Parser->SendPubRel(id, true);
    }
  });
}

void SetDup(TByteStream &aPacket, bool aFlag) {
  if (aPacket.Size() == 0) return;
  const uint8_t first = static_cast<uint8_t>(aPacket.Data()[0]);
  const size_t position = aPacket.Position();
  aPacket.SetPosition(0);
  aPacket.WriteUInt8(static_cast<uint8_t>((first & ~0x08u) | (aFlag ? 0x08u : 0u)));
  aPacket.SetPosition(position);
}
