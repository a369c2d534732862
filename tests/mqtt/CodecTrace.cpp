/*
 * Turns parser events into lines of text, appended to Lines in the order raised. The constructor
 * installs lambdas that hold a pointer to the trace, so the trace must stay at the same address
 * while the parser can still raise events. OnSend is not among them, and a test that needs the
 * sent bytes sets it itself.
 */
#include "CodecTrace.h"

namespace {

// Short payloads in hex; long ones by size and checksum, to keep traces cheap.
std::string Payload(std::string_view aBytes) {
  if (aBytes.size() <= 64) return Hex(aBytes);
  uint64_t h = 1469598103934665603ull;
  // Each byte is xored in and the result multiplied, wrapping modulo 2^64, so the value depends on
  // the order of the bytes. Going through unsigned char keeps a byte such as 80 hex from being
  // sign-extended into the upper bits of h.
  for (unsigned char c : aBytes) h = (h ^ c) * 1099511628211ull;
  return std::to_string(aBytes.size()) + " bytes #" + std::to_string(h);
}

}  // namespace

TCodecTrace::TCodecTrace(TMQTTParser &p) {
  p.OnHeader = [this](TMQTTParser *, TMQTTMessageType t, bool d, TMQTTQOSType q, bool r) {
    Add(std::string("Header ") + MsgName(t) + " dup=" + BoolNames[d] + " qos=" + QOSName(q) +
        " retain=" + BoolNames[r]);
  };
  p.OnSetWill = [this](TMQTTParser *, const std::string &t, const std::string &m, TMQTTQOSType q, bool r) {
    Add("Will " + t + " [" + Hex(m) + "] " + QOSName(q) + " retain=" + BoolNames[r]);
  };
  auto connect = [this](const char *name) {
    // name is copied as a pointer, which stays valid because both callers pass string literals.
    return [this, name](TMQTTParser *, const std::string &proto, uint8_t ver, const std::string &id,
                        const std::string &user, const std::string &pass, uint16_t ka, bool clean) {
      Add(std::string(name) + " " + proto + " v" + std::to_string(ver) + " id=" + id + " user=" + user +
          " pass=" + pass + " ka=" + std::to_string(ka) + " clean=" + BoolNames[clean]);
    };
  };
  p.OnConnect = connect("Connect");
  p.OnBrokerConnect = connect("BrokerConnect");
  p.OnConnAck = [this](TMQTTParser *, uint8_t c) { Add("ConnAck " + std::to_string(c)); };
  p.OnPublish = [this](TMQTTParser *s, uint16_t id, const std::string &t, const std::string &m) {
    // The event carries no QoS, dup or retain, so they are read from the parser, whose header
    // fields still describe this packet during the call.
    Add("Publish " + std::to_string(id) + " " + t + " [" + Payload(m) + "] " + QOSName(s->RxQos) +
        " dup=" + BoolNames[s->RxDup] + " retain=" + BoolNames[s->RxRetain]);
  };
  auto id = [this](const char *name) {
    return [this, name](TMQTTParser *, uint16_t anID) { Add(std::string(name) + " " + std::to_string(anID)); };
  };
  p.OnPubAck = id("PubAck");
  p.OnPubRec = id("PubRec");
  p.OnPubRel = id("PubRel");
  p.OnPubComp = id("PubComp");
  p.OnUnsubAck = id("UnsubAck");
  p.OnSubscribe = [this](TMQTTParser *, uint16_t anID, const TTaggedTextList &topics) {
    std::string line = "Subscribe " + std::to_string(anID);
    // The tag is the requested QoS: the options byte 06 in the Subscribe case appears as :2.
    for (const TTaggedText &t : topics) line += " " + t.Text + ":" + std::to_string(t.Tag);
    Add(line);
  };
  p.OnUnsubscribe = [this](TMQTTParser *, uint16_t anID, const TTaggedTextList &topics) {
    std::string line = "Unsubscribe " + std::to_string(anID);
    for (const TTaggedText &t : topics) line += " " + t.Text;
    Add(line);
  };
  p.OnSubAck = [this](TMQTTParser *, uint16_t anID, const std::vector<TMQTTQOSType> &qoss) {
    std::string line = "SubAck " + std::to_string(anID);
    for (TMQTTQOSType q : qoss) line += std::string(" ") + QOSName(q);
    Add(line);
  };
  p.OnPing = [this](TMQTTParser *) { Add("Ping"); };
  p.OnPingResp = [this](TMQTTParser *) { Add("PingResp"); };
  p.OnDisconnect = [this](TMQTTParser *) { Add("Disconnect"); };
  p.OnMalformed = [this](TMQTTParser *) { Add("Malformed"); };
  p.OnMon = [this](TMQTTParser *, const std::string &s) { Add("Mon " + s); };
}
