/*
 * Answers questions about MQTT 5 properties from one table built at compile time and indexed by
 * identifier: type, name and the packets a property may stand in. The queries about identifiers
 * reach the table through SpecOf, and PropertyValueValid adds the value ranges. The rest handles a
 * TProperties as a whole, through Tie, Empty and the header's ForEach. A new property therefore
 * needs an entry in the table and in each of these lists, and the compiler does not notice one
 * left out.
 */
#include "MQTTProperties.h"

#include <iterator>
#include <tuple>

#include "Utf8.h"

namespace pelko::mqtt {

namespace {

using C = TPropertyContext;
using T = TPropertyType;

// Gives each context the bit of its enumerator value: Will is 1 and Publish is 3, so Message is
// 0x0002 | 0x0008 = 0x000A. The result holds contexts up to value 15.
constexpr uint16_t In(C aContext) { return static_cast<uint16_t>(1u << static_cast<unsigned>(aContext)); }
template <class... TMore>
constexpr uint16_t In(C aContext, TMore... aMore) {
  return static_cast<uint16_t>(In(aContext) | In(aMore...));
}

constexpr uint16_t Message = In(C::Publish, C::Will);
// Bits 0 to 13, one for each context from Connect to Auth. A new context needs its bit added here,
// or user properties are refused in it.
constexpr uint16_t Everywhere = 0x3FFF;

struct TSpec {
  TPropertyType Type = T::Byte;
  uint16_t Contexts = 0;  // 0: no such property
  std::string_view Name;
};

struct TSpecs {
  // One slot more than the highest identifier, 0x2A. Slots not assigned below, such as 0x04, keep
  // Contexts 0 and so count as unknown.
  TSpec Of[0x2B];
  constexpr TSpecs() : Of() {
    Of[0x01] = {T::Byte, Message, "Payload Format Indicator"};
    Of[0x02] = {T::FourByteInteger, Message, "Message Expiry Interval"};
    Of[0x03] = {T::Utf8, Message, "Content Type"};
    Of[0x08] = {T::Utf8, Message, "Response Topic"};
    Of[0x09] = {T::Binary, Message, "Correlation Data"};
    Of[0x0B] = {T::VariableByteInteger, In(C::Publish, C::Subscribe), "Subscription Identifier"};
    Of[0x11] = {T::FourByteInteger, In(C::Connect, C::ConnAck, C::Disconnect), "Session Expiry Interval"};
    Of[0x12] = {T::Utf8, In(C::ConnAck), "Assigned Client Identifier"};
    Of[0x13] = {T::TwoByteInteger, In(C::ConnAck), "Server Keep Alive"};
    Of[0x15] = {T::Utf8, In(C::Connect, C::ConnAck, C::Auth), "Authentication Method"};
    Of[0x16] = {T::Binary, In(C::Connect, C::ConnAck, C::Auth), "Authentication Data"};
    Of[0x17] = {T::Byte, In(C::Connect), "Request Problem Information"};
    Of[0x18] = {T::FourByteInteger, In(C::Will), "Will Delay Interval"};
    Of[0x19] = {T::Byte, In(C::Connect), "Request Response Information"};
    Of[0x1A] = {T::Utf8, In(C::ConnAck), "Response Information"};
    Of[0x1C] = {T::Utf8, In(C::ConnAck, C::Disconnect), "Server Reference"};
    Of[0x1F] = {
        T::Utf8,
        In(C::ConnAck, C::PubAck, C::PubRec, C::PubRel, C::PubComp, C::SubAck, C::UnsubAck, C::Disconnect, C::Auth),
        "Reason String"};
    Of[0x21] = {T::TwoByteInteger, In(C::Connect, C::ConnAck), "Receive Maximum"};
    Of[0x22] = {T::TwoByteInteger, In(C::Connect, C::ConnAck), "Topic Alias Maximum"};
    Of[0x23] = {T::TwoByteInteger, In(C::Publish), "Topic Alias"};
    Of[0x24] = {T::Byte, In(C::ConnAck), "Maximum QoS"};
    Of[0x25] = {T::Byte, In(C::ConnAck), "Retain Available"};
    Of[0x26] = {T::Pair, Everywhere, "User Property"};
    Of[0x27] = {T::FourByteInteger, In(C::Connect, C::ConnAck), "Maximum Packet Size"};
    Of[0x28] = {T::Byte, In(C::ConnAck), "Wildcard Subscription Available"};
    Of[0x29] = {T::Byte, In(C::ConnAck), "Subscription Identifier Available"};
    Of[0x2A] = {T::Byte, In(C::ConnAck), "Shared Subscription Available"};
  }
};

constexpr TSpecs Specs;

// Takes any byte: 0x2B and above get the static empty entry, which reads the same as an unused
// slot. The reference is to static storage and stays valid.
const TSpec &SpecOf(uint8_t aID) {
  static constexpr TSpec none{};
  return aID < std::size(Specs.Of) ? Specs.Of[aID] : none;
}

// Holds references, not copies, so the tuple must not outlive p. A member left out here would be
// ignored by operator==.
auto Tie(const TProperties &p) {
  return std::tie(p.PayloadFormatIndicator, p.MessageExpiryInterval, p.ContentType, p.ResponseTopic, p.CorrelationData,
                  p.SubscriptionIdentifiers, p.SessionExpiryInterval, p.AssignedClientIdentifier, p.ServerKeepAlive,
                  p.AuthenticationMethod, p.AuthenticationData, p.RequestProblemInformation, p.WillDelayInterval,
                  p.RequestResponseInformation, p.ResponseInformation, p.ServerReference, p.ReasonString,
                  p.ReceiveMaximum, p.TopicAliasMaximum, p.TopicAlias, p.MaximumQos, p.RetainAvailable,
                  p.UserProperties, p.MaximumPacketSize, p.WildcardSubscriptionAvailable,
                  p.SubscriptionIdentifierAvailable, p.SharedSubscriptionAvailable);
}

}  // namespace

bool KnownProperty(uint8_t aID) { return SpecOf(aID).Contexts != 0; }
// An unknown identifier reports Byte, the default of TSpec, so only KnownProperty tells it from a
// real byte property.
TPropertyType PropertyType(TPropertyID aID) { return SpecOf(static_cast<uint8_t>(aID)).Type; }
std::string_view PropertyName(TPropertyID aID) { return SpecOf(static_cast<uint8_t>(aID)).Name; }

// Message Expiry Interval in a Will gives 0x000A & 0x0002, not 0, so it is allowed; in a Connect,
// & 0x0001 gives 0. Unknown identifiers are refused everywhere.
bool PropertyAllowed(TPropertyID aID, TPropertyContext aContext) {
  return (SpecOf(static_cast<uint8_t>(aID)).Contexts & In(aContext)) != 0;
}

// Says nothing about whether the property may stand there at all; that is for PropertyAllowed. In
// a SUBSCRIBE the subscription identifier is allowed, but only once.
bool PropertyRepeatable(TPropertyID aID, TPropertyContext aContext) {
  return aID == TPropertyID::UserProperty ||
         (aID == TPropertyID::SubscriptionIdentifier && aContext == TPropertyContext::Publish);
}

// U+0000 is well-formed UTF-8 and passes ValidUtf8, hence the separate search. Empty text is
// valid.
bool ValidMqttText(std::string_view aText) { return aText.find('\0') == std::string_view::npos && ValidUtf8(aText); }

bool PropertyValueValid(TPropertyID aID, uint32_t aValue) {
  switch (aID) {
    case TPropertyID::ReceiveMaximum:
    case TPropertyID::MaximumPacketSize:
    case TPropertyID::TopicAlias: return aValue != 0;
    case TPropertyID::SubscriptionIdentifier: return aValue != 0 && aValue <= MaxVariableByteInteger;
    // Integer properties without a case above accept any value, 0 included.
    default: return PropertyType(aID) != TPropertyType::Byte || aValue <= 1;
  }
}

// Tests presence, not value: a RetainAvailable holding false or an empty ContentType still counts
// as set.
bool TProperties::Empty() const {
  return !PayloadFormatIndicator && !MessageExpiryInterval && !ContentType && !ResponseTopic && !CorrelationData &&
         SubscriptionIdentifiers.empty() && !SessionExpiryInterval && !AssignedClientIdentifier && !ServerKeepAlive &&
         !AuthenticationMethod && !AuthenticationData && !RequestProblemInformation && !WillDelayInterval &&
         !RequestResponseInformation && !ResponseInformation && !ServerReference && !ReasonString && !ReceiveMaximum &&
         !TopicAliasMaximum && !TopicAlias && !MaximumQos && !RetainAvailable && UserProperties.empty() &&
         !MaximumPacketSize && !WildcardSubscriptionAvailable && !SubscriptionIdentifierAvailable &&
         !SharedSubscriptionAvailable;
}

namespace {

// Visitor for ForEach, which passes optionals and vectors alike; the overloads pick reset or clear
// by the member's type.
struct TUnset {
  template <class TValue>
  void operator()(TPropertyID, std::optional<TValue> &aMember) const {
    aMember.reset();
  }
  template <class TValue>
  void operator()(TPropertyID, std::vector<TValue> &aMember) const {
    aMember.clear();
  }
};

}  // namespace

void TProperties::Clear() { ForEach(TUnset{}); }

// An absent member differs from one holding 0, and the lists compare in order, so the same user
// properties in another order are unequal.
bool operator==(const TProperties &a, const TProperties &b) { return Tie(a) == Tie(b); }

}  // namespace pelko::mqtt
