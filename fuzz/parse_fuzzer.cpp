// Feeds arbitrary bytes to the parser in arbitrary splits, with every event
// assigned, and checks that the split does not change what is reported.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "uMQTT.h"

namespace {

// Folds every event and its arguments into one value.
struct TDigest {
  uint64_t Value = 1469598103934665603ull;
  void Add(uint64_t v) { Value = (Value ^ v) * 1099511628211ull; }
  void Add(std::string_view s) {
    Add(s.size());
    for (unsigned char c : s) Add(c);
  }
};

template <class TEnum>
uint64_t Bits(TEnum aValue) {
  return static_cast<uint64_t>(aValue);
}

void Assign(TMQTTParser &p, TDigest &d) {
  p.OnHeader = [&d](TMQTTParser *, TMQTTMessageType t, bool dup, TMQTTQOSType q, bool r) {
    d.Add(1);
    d.Add(Bits(t) * 16u + dup * 8u + Bits(q) * 2u + r);
  };
  p.OnSetWill = [&d](TMQTTParser *, const std::string &t, const std::string &m, TMQTTQOSType q, bool r) {
    d.Add(2);
    d.Add(t);
    d.Add(m);
    d.Add(Bits(q) * 2u + r);
  };
  auto connect = [&d](uint64_t tag) {
    return [&d, tag](TMQTTParser *, const std::string &proto, uint8_t ver, const std::string &id,
                     const std::string &user, const std::string &pass, uint16_t ka, bool clean) {
      d.Add(tag);
      d.Add(proto);
      d.Add(ver);
      d.Add(id);
      d.Add(user);
      d.Add(pass);
      d.Add(ka);
      d.Add(clean);
    };
  };
  p.OnConnect = connect(3);
  p.OnBrokerConnect = connect(4);
  p.OnConnAck = [&d](TMQTTParser *, uint8_t c) {
    d.Add(5);
    d.Add(c);
  };
  p.OnPublish = [&d](TMQTTParser *s, uint16_t id, const std::string &t, const std::string &m) {
    d.Add(6);
    d.Add(id);
    d.Add(t);
    d.Add(m);
    d.Add(Bits(s->RxQos));
    // Answer as a client would, from inside the event.
    if (s->RxQos == TMQTTQOSType::AtLeastOnce) s->SendPubAck(id);
    if (s->RxQos == TMQTTQOSType::ExactlyOnce) s->SendPubRec(id);
  };
  auto id = [&d](uint64_t tag) {
    return [&d, tag](TMQTTParser *, uint16_t anID) {
      d.Add(tag);
      d.Add(anID);
    };
  };
  p.OnPubAck = id(7);
  p.OnPubRec = id(8);
  p.OnPubRel = id(9);
  p.OnPubComp = id(10);
  p.OnUnsubAck = id(11);
  p.OnSubscribe = [&d](TMQTTParser *, uint16_t anID, const TTaggedTextList &topics) {
    d.Add(12);
    d.Add(anID);
    for (const TTaggedText &t : topics) {
      d.Add(t.Text);
      d.Add(t.Tag);
    }
  };
  p.OnUnsubscribe = [&d](TMQTTParser *, uint16_t anID, const TTaggedTextList &topics) {
    d.Add(13);
    d.Add(anID);
    for (const TTaggedText &t : topics) d.Add(t.Text);
  };
  p.OnSubAck = [&d](TMQTTParser *, uint16_t anID, const std::vector<TMQTTQOSType> &qoss) {
    d.Add(14);
    d.Add(anID);
    for (TMQTTQOSType q : qoss) d.Add(Bits(q));
  };
  p.OnPing = [&d](TMQTTParser *) { d.Add(15); };
  p.OnPingResp = [&d](TMQTTParser *) { d.Add(16); };
  p.OnDisconnect = [&d](TMQTTParser *) { d.Add(17); };
  p.OnMalformed = [&d](TMQTTParser *) { d.Add(18); };
  p.OnMon = [&d](TMQTTParser *, const std::string &s) { d.Add(s); };
  p.OnSend = [&d](TMQTTParser *, uint16_t anID, int32_t, TByteStream &s) {
    d.Add(19);
    d.Add(anID);
    d.Add(s.View());
  };
}

}  // namespace

// The first byte seeds the split pattern; the rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize) {
  if (aSize == 0) return 0;
  uint32_t rng = aData[0] * 2654435761u + 1;
  std::string_view stream(reinterpret_cast<const char *>(aData + 1), aSize - 1);

  TMQTTParser whole;
  TDigest wholeDigest;
  Assign(whole, wholeDigest);
  whole.Parse(stream);

  TMQTTParser split;
  TDigest splitDigest;
  Assign(split, splitDigest);
  bool streamForm = false;
  for (size_t pos = 0; pos < stream.size();) {
    rng = rng * 1103515245u + 12345u;
    size_t n = (rng >> 16) % 9;  // chunks of 0..8 bytes
    std::string_view chunk = stream.substr(pos, n);
    if (streamForm) {
      TByteStream s(chunk);
      split.Parse(s);
    } else {
      split.Parse(chunk);
    }
    streamForm = !streamForm;
    split.CheckKeepAlive();
    pos += chunk.size();
  }
  if (wholeDigest.Value != splitDigest.Value) __builtin_trap();
  return 0;
}
