// A minimal MQTT 3.1 peer for the command-line benchmark. Plain POSIX, raw bytes.
//
//   mqtt_bench_peer serve-sub PORT N QOS [WINDOW [SIZE [PROPERTIES]]]
//       Acts as the broker for one subscriber: CONNACK, SUBACK, then N
//       PUBLISH (topic "bench/x", payload of SIZE bytes, default 64: the
//       64-byte pattern repeated) at QOS as fast as the subscriber takes
//       them, at most WINDOW (default 20, as mosquitto's max_inflight_messages)
//       unacknowledged. A subscriber
//       at MQTT 5 is answered at 5, its PUBLISH packets without properties,
//       or with PROPERTIES 1 with the content type "text/plain" and the user
//       property "unit" = "C".
//   mqtt_bench_peer serve-pub PORT
//       Acts as the broker for one publisher: CONNACK, and every PUBLISH
//       acknowledged at once (PUBACK, or PUBREC and PUBCOMP). Prints the number
//       of messages received (not counting DUP repeats) when the client leaves.
//   mqtt_bench_peer flood HOST-ADDRESS PORT N QOS WINDOW TOPIC
//       Acts as a publisher: N PUBLISH of 64 bytes at QOS to TOPIC, at most
//       WINDOW unacknowledged, then DISCONNECT.
//
// PORT 0 for serve-*: pick a free port and print it on the first line of stdout.
// Every mode gives up after 600 s without progress.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LoopbackListener.h"
#include "RemainingLength.h"

namespace {

[[noreturn]] void Die(const std::string &aWhat) {
  std::fprintf(stderr, "mqtt_bench_peer: %s%s%s\n", aWhat.c_str(), errno ? ": " : "",
               errno ? std::strerror(errno) : "");
  std::exit(2);
}

const std::string Payload = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";  // 64 bytes

void PutString(std::string &aOut, const std::string &aText) {
  aOut.push_back(static_cast<char>(aText.size() >> 8));
  aOut.push_back(static_cast<char>(aText.size() & 0xFF));
  aOut += aText;
}

void PutAck(std::string &aOut, uint8_t aFirst, uint16_t anID) {
  aOut.push_back(static_cast<char>(aFirst));
  aOut.push_back(2);
  aOut.push_back(static_cast<char>(anID >> 8));
  aOut.push_back(static_cast<char>(anID & 0xFF));
}

// The payload of every PUBLISH sent.
std::string FPayload = Payload;
// PUBLISH packets carry a property list, FProperties.
bool FVersion5 = false;
std::string FProperties(1, '\0');

void PutPublish(std::string &aOut, const std::string &aTopic, int aQos, uint16_t anID) {
  aOut.push_back(static_cast<char>(0x30 | (aQos << 1)));
  PutRemainingLength(aOut, 2 + aTopic.size() + (aQos ? 2 : 0) + (FVersion5 ? FProperties.size() : 0) + FPayload.size());
  PutString(aOut, aTopic);
  if (aQos) {
    aOut.push_back(static_cast<char>(anID >> 8));
    aOut.push_back(static_cast<char>(anID & 0xFF));
  }
  if (FVersion5) aOut += FProperties;
  aOut += FPayload;
}

struct TPacket {
  uint8_t First;
  std::string Body;
  uint16_t ID() const {
    return Body.size() >= 2 ? static_cast<uint16_t>(static_cast<uint8_t>(Body[0]) << 8 | static_cast<uint8_t>(Body[1]))
                            : 0;
  }
};

// One non-blocking connection with framed input and buffered output.
class TConn {
public:
  explicit TConn(int aFd) : FFd(aFd) {
    ::fcntl(FFd, F_SETFL, O_NONBLOCK);
    int one = 1;
    ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~TConn() { ::close(FFd); }

  std::string Out;
  bool Closed = false;

  // Waits for I/O (at most aMs), writes what it can, reads what is there.
  void Pump(int aMs) {
    pollfd p{FFd, static_cast<short>(POLLIN | (Out.empty() ? 0 : POLLOUT)), 0};
    const int r = ::poll(&p, 1, aMs);
    if (r < 0 && errno != EINTR) Die("poll");
    if (r <= 0) return;
    if (p.revents & POLLOUT) Flush();
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[1 << 16];
      const ssize_t n = ::read(FFd, buf, sizeof buf);
      if (n > 0)
        FIn.append(buf, static_cast<size_t>(n));
      else if (n == 0 || (errno != EAGAIN && errno != EINTR))
        Closed = true;
    }
  }

  void Flush() {
    while (!Out.empty()) {
      const ssize_t n = ::write(FFd, Out.data(), Out.size());
      if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        Closed = true;
        Out.clear();
        return;
      }
      Out.erase(0, static_cast<size_t>(n));
    }
  }

  // The next complete packet, if any.
  bool Next(TPacket &aPacket) {
    size_t pos = FInPos;
    if (FIn.size() - pos < 2) return Compact(false);
    const uint8_t first = static_cast<uint8_t>(FIn[pos++]);
    size_t length = 0, shift = 0;
    for (;;) {
      if (pos >= FIn.size()) return Compact(false);
      const uint8_t b = static_cast<uint8_t>(FIn[pos++]);
      length |= static_cast<size_t>(b & 0x7F) << shift;
      shift += 7;
      if (!(b & 0x80)) break;
      if (shift > 21) Die("malformed remaining length");
    }
    if (FIn.size() - pos < length) return Compact(false);
    aPacket.First = first;
    aPacket.Body.assign(FIn, pos, length);
    FInPos = pos + length;
    return Compact(true);
  }

private:
  bool Compact(bool aResult) {
    if (FInPos > (1 << 16) || FInPos == FIn.size()) {
      FIn.erase(0, FInPos);
      FInPos = 0;
    }
    return aResult;
  }

  int FFd;
  std::string FIn;
  size_t FInPos = 0;
};

// Listens on aPort (0: any) and prints the port, then takes one client.
int AcceptOne(uint16_t aPort) {
  TLoopbackListener listener(aPort, 1);
  if (!listener.Ok()) Die("listen");
  std::printf("%u\n", listener.Port());
  std::fflush(stdout);
  const int fd = listener.Accept(600000);
  if (fd < 0) Die("no client came");
  return fd;
}

// Waits for a packet of the given type, answering PINGREQ meanwhile.
TPacket Expect(TConn &c, uint8_t aType) {
  TPacket p{};
  for (int idle = 0; idle < 600000 / 100;) {
    while (c.Next(p)) {
      if ((p.First >> 4) == aType) return p;
      if ((p.First >> 4) == 12) c.Out += std::string("\xD0\x00", 2);
    }
    if (c.Closed) Die("client left early");
    c.Pump(100);
  }
  Die("timed out");
}

// Reads until the client disconnects.
void Drain(TConn &c) {
  TPacket p{};
  while (!c.Closed) {
    while (c.Next(p)) {
      if ((p.First >> 4) == 14) return;
      if ((p.First >> 4) == 12) c.Out += std::string("\xD0\x00", 2);
    }
    c.Pump(1000);
  }
}

// Publishes aCount messages on aTopic, at most aWindow of them
// unacknowledged at QoS 1 and 2, and answers what comes back. Counts the
// messages sent and completed.
void PublishWindowed(TConn &c, const std::string &aTopic, int aQos, long aCount, long aWindow, long &sent, long &done) {
  std::vector<bool> busy(65536, false);
  long inflight = 0;
  uint16_t id = 0;
  TPacket p{};
  sent = done = 0;
  while (done < aCount && !c.Closed) {
    while (sent < aCount && c.Out.size() < (1 << 16) && (aQos == 0 || inflight < aWindow)) {
      if (aQos) {
        do id = static_cast<uint16_t>(id % 65535 + 1);
        while (busy[id]);
        busy[id] = true;
        ++inflight;
      }
      PutPublish(c.Out, aTopic, aQos, id);
      ++sent;
      if (aQos == 0) ++done;
    }
    c.Flush();
    // Wait only when nothing more can go out now.
    const bool more = sent < aCount && (aQos == 0 || inflight < aWindow);
    c.Pump(more && c.Out.empty() ? 0 : 100);
    while (c.Next(p)) {
      const uint8_t type = p.First >> 4;
      if (type == 4 || type == 7) {  // PUBACK, PUBCOMP
        if (busy[p.ID()]) {
          busy[p.ID()] = false;
          --inflight;
          ++done;
        }
      } else if (type == 5) {  // PUBREC
        PutAck(c.Out, 0x62, p.ID());
      } else if (type == 12) {  // PINGREQ
        c.Out += std::string("\xD0\x00", 2);
      }
    }
  }
}

int ServeSub(uint16_t aPort, long aCount, int aQos, long aWindow) {
  TConn c(AcceptOne(aPort));
  const TPacket connect = Expect(c, 1);
  // The protocol level follows the protocol name (its length first, read as an identifier is).
  const size_t level = 2 + (connect.Body.size() >= 2 ? connect.ID() : 0);
  FVersion5 = connect.Body.size() > level && connect.Body[level] == 5;
  c.Out += FVersion5 ? std::string("\x20\x03\x00\x00\x00", 5) : std::string("\x20\x02\x00\x00", 4);
  const TPacket sub = Expect(c, 8);
  // SUBACK: identifier, (no properties,) granted QoS
  c.Out += FVersion5 ? std::string("\x90\x04", 2) : std::string("\x90\x03", 2);
  c.Out.push_back(static_cast<char>(sub.ID() >> 8));
  c.Out.push_back(static_cast<char>(sub.ID() & 0xFF));
  if (FVersion5) c.Out.push_back(0);
  c.Out.push_back(static_cast<char>(aQos));

  long sent = 0, done = 0;
  PublishWindowed(c, "bench/x", aQos, aCount, aWindow, sent, done);
  while (!c.Out.empty() && !c.Closed) c.Pump(100);
  Drain(c);
  std::fprintf(stderr, "mqtt_bench_peer: sent %ld, completed %ld\n", sent, done);
  return done == aCount ? 0 : 1;
}

int ServePub(uint16_t aPort) {
  TConn c(AcceptOne(aPort));
  Expect(c, 1);
  c.Out += std::string("\x20\x02\x00\x00", 4);
  long received = 0, dups = 0;
  TPacket p{};
  bool done = false;
  while (!done && !c.Closed) {
    c.Pump(1000);
    while (c.Next(p)) {
      const uint8_t type = p.First >> 4;
      if (type == 3) {
        const int qos = (p.First >> 1) & 3;
        if (p.First & 0x08)
          ++dups;
        else
          ++received;
        if (qos > 0) {
          const size_t topicLength =
              p.Body.size() >= 2 ? (static_cast<uint8_t>(p.Body[0]) << 8 | static_cast<uint8_t>(p.Body[1])) : 0;
          TPacket idPart{0, p.Body.substr(2 + topicLength, 2)};
          PutAck(c.Out, qos == 1 ? 0x40 : 0x50, idPart.ID());
        }
      } else if (type == 6) {
        PutAck(c.Out, 0x70, p.ID());
      } else if (type == 12) {
        c.Out += std::string("\xD0\x00", 2);
      } else if (type == 14) {
        done = true;
      }
    }
    c.Flush();
  }
  std::printf("%ld\n", received);
  if (dups) std::fprintf(stderr, "mqtt_bench_peer: %ld DUP repeats\n", dups);
  return 0;
}

int Flood(const char *anAddress, uint16_t aPort, long aCount, int aQos, long aWindow, const std::string &aTopic) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(aPort);
  if (::inet_pton(AF_INET, anAddress, &a.sin_addr) != 1) Die("flood takes an IPv4 address");
  if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a)) Die("connect");
  TConn c(fd);
  std::string connect;
  PutString(connect, "MQIsdp");
  connect += std::string("\x03\x02\x00\x3c", 4);  // version 3, clean, keep-alive 60
  PutString(connect, "bench-flood-" + std::to_string(::getpid()));
  c.Out.push_back(0x10);
  PutRemainingLength(c.Out, connect.size());
  c.Out += connect;
  const TPacket ack = Expect(c, 2);
  if (ack.Body.size() < 2 || ack.Body[1] != 0) Die("connection refused");

  long sent = 0, done = 0;
  PublishWindowed(c, aTopic, aQos, aCount, aWindow, sent, done);
  c.Out += std::string("\xE0\x00", 2);
  while (!c.Out.empty() && !c.Closed) c.Pump(100);
  std::fprintf(stderr, "mqtt_bench_peer: published %ld, completed %ld\n", sent, done);
  return done == aCount ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve-sub" && argc == 8 && std::string(argv[7]) == "1") {
    std::string list = "\x03";  // Content Type
    PutString(list, "text/plain");
    list += "\x26";  // User Property
    PutString(list, "unit");
    PutString(list, "C");
    FProperties = std::string(1, static_cast<char>(list.size())) + list;
  }
  if (mode == "serve-sub" && argc >= 7) {
    FPayload.clear();
    for (long i = 0; i < std::atol(argv[6]); ++i) FPayload += Payload[static_cast<size_t>(i) % Payload.size()];
  }
  if (mode == "serve-sub" && (argc >= 5 && argc <= 8))
    return ServeSub(static_cast<uint16_t>(std::atoi(argv[2])), std::atol(argv[3]), std::atoi(argv[4]),
                    argc >= 6 ? std::atol(argv[5]) : 20);
  if (mode == "serve-pub" && argc == 3) return ServePub(static_cast<uint16_t>(std::atoi(argv[2])));
  if (mode == "flood" && argc == 8)
    return Flood(argv[2], static_cast<uint16_t>(std::atoi(argv[3])), std::atol(argv[4]), std::atoi(argv[5]),
                 std::atol(argv[6]), argv[7]);
  std::fprintf(stderr,
               "usage: mqtt_bench_peer serve-sub PORT N QOS [WINDOW [SIZE [PROPERTIES]]] | serve-pub PORT |"
               " flood ADDRESS PORT N QOS WINDOW TOPIC\n");
  return 2;
}
