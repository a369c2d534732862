/*
 * Turns packet types, QoS levels and CONNACK return codes into fixed text, by table lookup for the
 * first two and by a switch for the codes.
 */
#include "MQTTNames.h"

using pelko::mqtt::TPacketType;
using pelko::mqtt::TQos;

const char *const MsgNames[16] = {"BROKERCONNECT", "CONNECT",  "CONNACK",    "PUBLISH",   "PUBACK",      "PUBREC",
                                  "PUBREL",        "PUBCOMP",  "SUBSCRIBE",  "SUBACK",    "UNSUBSCRIBE", "UNSUBACK",
                                  "PINGREQ",       "PINGRESP", "DISCONNECT", "Reserved15"};
const char *const QOSNames[4] = {"AT_MOST_ONCE", "AT_LEAST_ONCE", "EXACTLY_ONCE", "RESERVED"};
const char *const BoolNames[2] = {"NO", "YES"};

// The mask keeps the index inside the 16 entries, whatever value was cast to the enumeration.
const char *MsgName(TPacketType aType) { return MsgNames[static_cast<uint8_t>(aType) & 0x0F]; }
const char *QOSName(TQos aQos) { return QOSNames[static_cast<uint8_t>(aQos) & 0x03]; }

std::string ConnAckCodeText(uint8_t aCode) {
  switch (aCode) {
    case 0: return "ACCEPTED";
    case 1: return "PROTOCOL UNACCEPTABLE";
    case 2: return "IDENTIFIER REJECTED";
    case 3: return "SERVER UNAVILABLE";
    case 4: return "BAD LOGIN";
    case 5: return "NOT AUTHORISED";
    // The code is kept in the text, so 6 gives "RESERVED 6".
    default: return "RESERVED " + std::to_string(aCode);
  }
}
