#pragma once

// sub -F FORMAT: mosquitto_sub's output format, checked once and then
// written for every message.
//
//   %t topic  %p payload  %x %X payload in hex  %l payload length  %q QoS
//   %r retained (0/1)  %m packet identifier (0 at QoS 0)  %I local time in
//   ISO 8601  %U Unix time with nanoseconds  %j %J the message as a JSON
//   object, the payload quoted (%j) or as the JSON it holds (%J)  %% a "%"
//   @X the strftime(3) conversion %X of the local time  @N nanoseconds  @@ "@"
//   \\ \0 \a \e \n \r \t \v  the character
// and the properties of an MQTT 5 message, empty when it has none:
//   %P user properties (name:value, separated by blanks)  %C content type
//   %D correlation data  %E message expiry interval  %F payload format
//   indicator  %R response topic  %S subscription identifiers (separated by
//   blanks)  %A topic alias (never: the client takes none)
//
// %A %C %E %F %I %l %m %p %R %S %t %x %X take flags "-" (left-aligned) and
// "0" (zeros: %A %E %F %l %m %S %x %X), a width and, for %C %I %R %t, a
// maximum width after a ".".

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "MQTTProperties.h"
#include "RecordLine.h"

using TCliMessage = TRecordMessage;

class TCliFormat {
public:
  // False, with the reason in anError, when aFormat cannot be used.
  bool Parse(const std::string &aFormat, std::string &anError);
  // A format has been parsed (it may be empty: then each message is just the newline).
  bool Given() const { return FGiven; }

  // Appends aMessage as the format lays it out. False when %J met a payload
  // that is not JSON: %J then writes nothing, the rest is written.
  bool Append(std::string &aOut, const TCliMessage &aMessage) const;

private:
  struct TItem {
    char Kind = 0;      // 0: Text as it is; else the letter after "%" or "@"
    bool Time = false;  // an "@" conversion
    bool Left = false;
    bool Zero = false;
    size_t Width = 0;
    size_t Max = std::string::npos;
    std::string Text;
  };
  std::vector<TItem> FItems;
  bool FGiven = false;
};
