#pragma once

// What one step of the session did, picked out for tests: its actions of one
// kind, and the packets it wrote, as hex text or decoded.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "HexText.h"
#include "MQTTPacketDecoder.h"
#include "MQTTSession.h"

// The step's actions of kind T, in order.
template <class T>
std::vector<T> All(const pelko::mqtt::TStep &aStep) {
  std::vector<T> out;
  for (const pelko::mqtt::TAction &a : aStep.Actions)
    if (const T *t = pelko::mqtt::ActionAs<T>(a)) out.push_back(*t);
  return out;
}

template <class T>
bool Has(const pelko::mqtt::TStep &aStep) {
  return !All<T>(aStep).empty();
}

// The packets the step writes, as hex text ("E0 00").
inline std::vector<std::string> Writes(const pelko::mqtt::TStep &aStep) {
  std::vector<std::string> out;
  for (const pelko::mqtt::TWrite &w : All<pelko::mqtt::TWrite>(aStep)) out.push_back(Hex(aStep.Bytes(w)));
  return out;
}

// The packets the step writes, decoded at aProtocol; each write must be one
// well-formed packet.
inline std::vector<pelko::mqtt::TPacket> Written(const pelko::mqtt::TStep &aStep, pelko::mqtt::TProtocol aProtocol) {
  std::vector<pelko::mqtt::TPacket> out;
  pelko::mqtt::TPacketDecoder decoder(aProtocol);
  for (const pelko::mqtt::TWrite &w : All<pelko::mqtt::TWrite>(aStep)) {
    std::string_view in = aStep.Bytes(w);
    pelko::mqtt::TDecoded d;
    EXPECT_TRUE(decoder.Next(in, d));
    EXPECT_TRUE(d.Ok() && in.empty()) << "not one well-formed packet: " << Hex(aStep.Bytes(w)) << " (malformed "
                                      << static_cast<int>(d.Malformed) << ")";
    if (d.Ok()) out.push_back(*d.Packet);
  }
  return out;
}

// The written packets of kind T.
template <class T>
std::vector<T> WrittenOf(const pelko::mqtt::TStep &aStep, pelko::mqtt::TProtocol aProtocol) {
  std::vector<T> out;
  for (const pelko::mqtt::TPacket &p : Written(aStep, aProtocol))
    if (const T *t = std::get_if<T>(&p)) out.push_back(*t);
  return out;
}

// "t=x q1 id7" for each delivery of the step.
inline std::vector<std::string> Deliveries(const pelko::mqtt::TStep &aStep) {
  std::vector<std::string> out;
  for (const pelko::mqtt::TDeliver &d : All<pelko::mqtt::TDeliver>(aStep))
    out.push_back(d.Topic + "=" + d.Payload + " q" + std::to_string(static_cast<int>(d.Qos)) + " id" +
                  std::to_string(d.ID));
  return out;
}
