#pragma once

// MQTT 5 properties as a plain value: one optional member per property that
// may appear once, lists for the subscription identifiers and for the user
// properties (name-value pairs in the order they were given). The packet
// values carry one of these; the encoder writes the members that are set,
// in identifier order, and the decoder fills them, refusing a property that
// is unknown for its packet, repeated or malformed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelko::mqtt {

// Property identifiers; the value is the identifier on the wire.
enum class TPropertyID : uint8_t {
  PayloadFormatIndicator = 0x01,
  MessageExpiryInterval = 0x02,
  ContentType = 0x03,
  ResponseTopic = 0x08,
  CorrelationData = 0x09,
  SubscriptionIdentifier = 0x0B,
  SessionExpiryInterval = 0x11,
  AssignedClientIdentifier = 0x12,
  ServerKeepAlive = 0x13,
  AuthenticationMethod = 0x15,
  AuthenticationData = 0x16,
  RequestProblemInformation = 0x17,
  WillDelayInterval = 0x18,
  RequestResponseInformation = 0x19,
  ResponseInformation = 0x1A,
  ServerReference = 0x1C,
  ReasonString = 0x1F,
  ReceiveMaximum = 0x21,
  TopicAliasMaximum = 0x22,
  TopicAlias = 0x23,
  MaximumQos = 0x24,
  RetainAvailable = 0x25,
  UserProperty = 0x26,
  MaximumPacketSize = 0x27,
  WildcardSubscriptionAvailable = 0x28,
  SubscriptionIdentifierAvailable = 0x29,
  SharedSubscriptionAvailable = 0x2A
};

// Where a property list stands: a packet, or the will in a CONNECT.
enum class TPropertyContext : uint8_t {
  Connect,
  Will,
  ConnAck,
  Publish,
  PubAck,
  PubRec,
  PubRel,
  PubComp,
  Subscribe,
  SubAck,
  Unsubscribe,
  UnsubAck,
  Disconnect,
  Auth
};

// How a property's value goes on the wire.
enum class TPropertyType : uint8_t { Byte, TwoByteInteger, FourByteInteger, VariableByteInteger, Utf8, Binary, Pair };

// Whether aID is a property identifier at all, and its type and name
// ("Content Type", "Receive Maximum", ...); an unknown one is named "".
bool KnownProperty(uint8_t aID);
TPropertyType PropertyType(TPropertyID aID);
std::string_view PropertyName(TPropertyID aID);
// Whether aID may stand in a property list of aContext.
bool PropertyAllowed(TPropertyID aID, TPropertyContext aContext);
// Whether aID may stand more than once in a property list of aContext: user
// properties anywhere, subscription identifiers in a PUBLISH.
bool PropertyRepeatable(TPropertyID aID, TPropertyContext aContext);

// Whether aText may stand in a UTF-8 string of MQTT 5: well-formed, without U+0000.
bool ValidMqttText(std::string_view aText);
// Whether aValue is in range for aID: 0 or 1 for a byte property; not 0 for
// the receive maximum, maximum packet size, topic alias and subscription
// identifier, which is at most 268435455.
bool PropertyValueValid(TPropertyID aID, uint32_t aValue);

// The largest variable byte integer.
constexpr uint32_t MaxVariableByteInteger = 268435455;

using TUserProperty = std::pair<std::string, std::string>;

struct TProperties {
  std::optional<uint8_t> PayloadFormatIndicator;  // 0 unspecified bytes, 1 UTF-8
  std::optional<uint32_t> MessageExpiryInterval;  // seconds
  std::optional<std::string> ContentType;
  std::optional<std::string> ResponseTopic;
  std::optional<std::string> CorrelationData;     // binary
  std::vector<uint32_t> SubscriptionIdentifiers;  // 1 to 268435455 each; one at most in a SUBSCRIBE
  std::optional<uint32_t> SessionExpiryInterval;  // seconds
  std::optional<std::string> AssignedClientIdentifier;
  std::optional<uint16_t> ServerKeepAlive;  // seconds
  std::optional<std::string> AuthenticationMethod;
  std::optional<std::string> AuthenticationData;  // binary
  std::optional<bool> RequestProblemInformation;
  std::optional<uint32_t> WillDelayInterval;  // seconds
  std::optional<bool> RequestResponseInformation;
  std::optional<std::string> ResponseInformation;
  std::optional<std::string> ServerReference;
  std::optional<std::string> ReasonString;
  std::optional<uint16_t> ReceiveMaximum;  // not 0
  std::optional<uint16_t> TopicAliasMaximum;
  std::optional<uint16_t> TopicAlias;  // not 0
  std::optional<uint8_t> MaximumQos;   // 0 or 1; absent means 2
  std::optional<bool> RetainAvailable;
  std::vector<TUserProperty> UserProperties;
  std::optional<uint32_t> MaximumPacketSize;  // not 0
  std::optional<bool> WildcardSubscriptionAvailable;
  std::optional<bool> SubscriptionIdentifierAvailable;
  std::optional<bool> SharedSubscriptionAvailable;

  // Whether no property is set.
  bool Empty() const;
  // Unsets every property; the lists keep their buffers.
  void Clear();

  // Calls aFunc(id, member) for every member, in identifier order.
  template <class TFunc>
  void ForEach(TFunc &&aFunc) {
    ForEachOf(*this, aFunc);
  }
  template <class TFunc>
  void ForEach(TFunc &&aFunc) const {
    ForEachOf(*this, aFunc);
  }

private:
  template <class TSelf, class TFunc>
  static void ForEachOf(TSelf &s, TFunc &f) {
    using I = TPropertyID;
    f(I::PayloadFormatIndicator, s.PayloadFormatIndicator);
    f(I::MessageExpiryInterval, s.MessageExpiryInterval);
    f(I::ContentType, s.ContentType);
    f(I::ResponseTopic, s.ResponseTopic);
    f(I::CorrelationData, s.CorrelationData);
    f(I::SubscriptionIdentifier, s.SubscriptionIdentifiers);
    f(I::SessionExpiryInterval, s.SessionExpiryInterval);
    f(I::AssignedClientIdentifier, s.AssignedClientIdentifier);
    f(I::ServerKeepAlive, s.ServerKeepAlive);
    f(I::AuthenticationMethod, s.AuthenticationMethod);
    f(I::AuthenticationData, s.AuthenticationData);
    f(I::RequestProblemInformation, s.RequestProblemInformation);
    f(I::WillDelayInterval, s.WillDelayInterval);
    f(I::RequestResponseInformation, s.RequestResponseInformation);
    f(I::ResponseInformation, s.ResponseInformation);
    f(I::ServerReference, s.ServerReference);
    f(I::ReasonString, s.ReasonString);
    f(I::ReceiveMaximum, s.ReceiveMaximum);
    f(I::TopicAliasMaximum, s.TopicAliasMaximum);
    f(I::TopicAlias, s.TopicAlias);
    f(I::MaximumQos, s.MaximumQos);
    f(I::RetainAvailable, s.RetainAvailable);
    f(I::UserProperty, s.UserProperties);
    f(I::MaximumPacketSize, s.MaximumPacketSize);
    f(I::WildcardSubscriptionAvailable, s.WildcardSubscriptionAvailable);
    f(I::SubscriptionIdentifierAvailable, s.SubscriptionIdentifierAvailable);
    f(I::SharedSubscriptionAvailable, s.SharedSubscriptionAvailable);
  }
};

bool operator==(const TProperties &a, const TProperties &b);
inline bool operator!=(const TProperties &a, const TProperties &b) { return !(a == b); }

}  // namespace pelko::mqtt
