#pragma once

// Command line of pelko-mqtt: parsed and checked; the only I/O is checking
// that the TLS files named can be read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CliFormat.h"
#include "MQTTLinkTarget.h"
#include "MQTTProperties.h"
#include "uMQTT.h"

enum class TCliCommand { Sub, Pub, Rr, Help, Version };

// Where pub takes its message(s) from.
enum class TCliSource { None, Message, File, Lines, Empty, Stdin, Replay };

struct TCliOptions {
  TCliCommand Command = TCliCommand::Help;

  // Common.
  std::string Host = "localhost";
  uint16_t Port = 1883;
  std::string Username;
  std::string Password;
  std::string ClientID;
  uint16_t KeepAlive = 10;
  uint8_t Qos = 0;
  bool QosGiven = false;  // -q: replay overrides the recorded QoS
  bool Clean = true;
  bool Debug = false;
  uint16_t RetryTime = 60;
  uint16_t MaxRetries = 8;
  std::string WillTopic;  // empty: no will
  std::string WillPayload;
  uint8_t WillQos = 0;
  bool WillRetain = false;
  unsigned ConnectTimeout = 10;  // seconds
  TMQTTProtocol Protocol = TMQTTProtocol::V31;
  TLinkTls Tls;  // Enabled by any TLS option or an mqtts:// or wss:// URL
  // MQTT over a WebSocket: --ws, --ws-path or a ws:// or wss:// URL.
  bool WebSocket = false;
  std::string WsPath = "/mqtt";
  // MQTT 5 (-V 5): the properties of -D for each packet, -x in Connect.
  pelko::mqtt::TProperties ConnectProperties;
  pelko::mqtt::TProperties WillProperties;
  pelko::mqtt::TProperties DisconnectProperties;

  // sub: filters, or pub and rr: the single topic (Topics[0]).
  std::vector<std::string> Topics;

  // sub.
  uint64_t Count = 0;  // 0: no limit
  bool Verbose = false;
  bool NoEol = false;
  unsigned WaitSeconds = 0;              // 0: no limit
  TCliFormat Format;                     // -F; not given: payload (-v: topic and payload)
  std::vector<std::string> Unsubscribe;  // -U: removed once online, before subscribing
  // Subscription options (MQTT 5).
  bool NoLocal = false;
  bool RetainAsPublished = false;
  uint8_t RetainHandling = 0;  // 0 send retained, 1 only for a new subscription, 2 never
  pelko::mqtt::TProperties SubscribeProperties;
  pelko::mqtt::TProperties UnsubscribeProperties;

  // pub.
  TCliSource Source = TCliSource::None;
  std::string Message;   // -m
  std::string FileName;  // -f
  bool Retain = false;
  unsigned MaxInflight = 20;
  pelko::mqtt::TProperties PublishProperties;
  // pub --replay: the records of a file ("-": stdin) published again.
  std::string ReplayFile;
  double ReplaySpeed = 1;  // times faster; 0: without waiting
  bool ReplaySkipBad = false;

  // rr: the request goes to Topics[0] (-t) with pub's message options; the
  // response is awaited on ResponseTopic (-e) for WaitSeconds at most (-W),
  // and written as sub writes it (-F, -v, -N); -R passes over retained ones.
  std::string ResponseTopic;
  bool NoRetained = false;
};

struct TCliParseResult {
  bool Ok = false;
  TCliOptions Options;
  std::string Error;  // without the "pelko-mqtt: " prefix
};

// Parses the arguments after the program name.
TCliParseResult ParseCliOptions(const std::vector<std::string> &Args);

// Usage text, ending with a newline.
std::string CliUsage();

// Largest payload that fits one PUBLISH to a topic of aTopicSize bytes at
// aQos, with aPropertiesSize bytes of MQTT 5 properties (their length
// included; 0 below version 5).
size_t CliMaxPayload(size_t aTopicSize, uint8_t aQos, size_t aPropertiesSize = 0);

// The bytes aProperties take in a PUBLISH of MQTT 5, their length included.
size_t CliPropertiesSize(const pelko::mqtt::TProperties &aProperties);

// Exit statuses.
enum TCliExit : int {
  ceSuccess = 0,
  ceUsage = 1,
  ceNotOnline = 2,
  ceRefused = 3,
  ceFailure = 4,
  ceTimedOut = 27,
};
