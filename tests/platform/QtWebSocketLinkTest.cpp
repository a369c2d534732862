// The WebSocket link against aedes over ws and wss, against a WebSocket
// server of the test's own, and the client on it end to end.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "AedesRunner.h"
#include "LoopbackListener.h"
#include "LoopbackPorts.h"
#include "QtMQTTClient.h"
#include "QtSwitchLink.h"
#include "QtWebSocketLink.h"
#include "RabbitRunner.h"
#include "RunUntil.h"
#include "TestCertificates.h"

namespace {

void RunFor(int aMs) {
  RunUntil([] { return false; }, aMs);
}

TLinkTarget WsTarget(uint16_t aPort, const std::string &aPath = "/mqtt") {
  TLinkTarget target;
  target.Host = "127.0.0.1";
  target.Port = aPort;
  target.WebSocket = true;
  target.WsPath = aPath;
  return target;
}

TLinkTarget WssTarget(uint16_t aPort, const std::string &aCaFile, const std::string &aHost = "localhost") {
  TLinkTarget target = WsTarget(aPort);
  target.Host = aHost;
  target.Tls.Enabled = true;
  target.Tls.CaFile = aCaFile;
  return target;
}

// Everything a bare link reports.
struct LinkProbe {
  explicit LinkProbe(TMQTTLink &aLink) : Link(aLink) {
    aLink.OnUp = [this] {
      ++Ups;
      UpWhenUp = Link.Up();
    };
    aLink.OnDown = [this](TLinkError aCause, const std::string &aText) {
      ++Downs;
      Cause = aCause;
      Text = aText;
    };
    aLink.OnReceived = [this](std::string_view aBytes) {
      Received.append(aBytes);
      Largest = std::max(Largest, aBytes.size());
    };
  }
  TMQTTLink &Link;
  int Ups = 0;
  int Downs = 0;
  bool UpWhenUp = false;
  TLinkError Cause = TLinkError::None;
  std::string Text;
  std::string Received;
  size_t Largest = 0;
};

// A WebSocket server of the test's own on 127.0.0.1, agreeing to the
// subprotocols given (none: it answers without one).
struct OwnServer {
  explicit OwnServer(const QStringList &aSubprotocols)
      : Server(QStringLiteral("test"), QWebSocketServer::NonSecureMode) {
    Server.setSupportedSubprotocols(aSubprotocols);
    Server.listen(QHostAddress::LocalHost);
    QObject::connect(&Server, &QWebSocketServer::newConnection, [this] {
      while (QWebSocket *s = Server.nextPendingConnection()) {
        Peer.reset(s);
        QObject::connect(s, &QWebSocket::binaryMessageReceived, [this](const QByteArray &aBytes) { Got += aBytes; });
        QObject::connect(s, &QWebSocket::disconnected, [this] { Closed = true; });
      }
    });
  }
  uint16_t Port() const { return Server.serverPort(); }
  QWebSocketServer Server;
  std::unique_ptr<QWebSocket> Peer;
  QByteArray Got;
  bool Closed = false;
};

class WebSocketLinkTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Certs = std::make_unique<TestCertificates>(); }
  static void TearDownTestSuite() { Certs.reset(); }
  void SetUp() override { ASSERT_TRUE(Certs->ok()) << Certs->error(); }
  static std::string Cert(const std::string &aName) { return Certs->path(aName); }
  static std::unique_ptr<TestCertificates> Certs;
};
std::unique_ptr<TestCertificates> WebSocketLinkTest::Certs;

// A client on the Qt link with what it reports recorded.
struct Peer {
  explicit Peer(const TLinkTarget &aTarget) : Client(NewQtMQTTClient(aTarget)) {
    Client->SetHost(aTarget.Host);
    Client->SetPort(aTarget.Port);
    Client->SetClean(true);
    Client->SetProtocol(TMQTTProtocol::V311);
    Client->OnOnline = [this](TMQTTClient *) { ++Onlines; };
    Client->OnOffline = [this](TMQTTClient *, bool aGraceful) { Offlines.push_back(aGraceful); };
    Client->OnMsg = [this](TMQTTClient *, const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos,
                           bool) {
      Msgs.push_back(aTopic + "=" + aMessage + "@" + std::to_string(static_cast<int>(aQos)));
    };
  }
  bool GoOnline() {
    Client->Activate(true);
    return RunUntil([this] { return Onlines > 0; });
  }
  std::unique_ptr<TMQTTClient> Client;
  std::vector<std::string> Msgs;
  std::vector<bool> Offlines;
  int Onlines = 0;
};

}  // namespace

// Messages at every QoS between a client over ws, one over wss and one over
// TCP on the same aedes; switching off is graceful over a WebSocket too.
TEST_F(WebSocketLinkTest, ClientsOverWsWssAndTcpShareTheBroker) {
  AedesRunner aedes(BothWebSocketListeners(*Certs));
  ASSERT_TRUE(aedes.start()) << aedes.error();
  Peer ws(WsTarget(aedes.webSocketPort()));
  Peer wss(WssTarget(aedes.webSocketTlsPort(), Cert("ca.crt")));
  TLinkTarget tcpTarget;
  tcpTarget.Host = "127.0.0.1";
  tcpTarget.Port = aedes.port();
  Peer tcp(tcpTarget);
  ASSERT_TRUE(ws.GoOnline());
  ASSERT_TRUE(wss.GoOnline());
  ASSERT_TRUE(tcp.GoOnline());
  ws.Client->Subscribe("to/ws", TMQTTQOSType::ExactlyOnce);
  wss.Client->Subscribe("to/wss", TMQTTQOSType::ExactlyOnce);
  ASSERT_TRUE(RunUntil([&] { return ws.Client->InFlightCount() == 0 && wss.Client->InFlightCount() == 0; }));

  tcp.Client->Publish("to/ws", "zero", TMQTTQOSType::AtMostOnce, false);
  wss.Client->Publish("to/ws", "one", TMQTTQOSType::AtLeastOnce, false);
  ws.Client->Publish("to/wss", std::string("t\0o", 3), TMQTTQOSType::ExactlyOnce, false);
  ASSERT_TRUE(RunUntil([&] { return ws.Msgs.size() == 2 && wss.Msgs.size() == 1; }));
  std::sort(ws.Msgs.begin(), ws.Msgs.end());  // two publishers: either may come first
  EXPECT_EQ(ws.Msgs, (std::vector<std::string>{"to/ws=one@1", "to/ws=zero@0"}));
  EXPECT_EQ(wss.Msgs, std::vector<std::string>{std::string("to/wss=t\0o@2", 12)});
  EXPECT_TRUE(RunUntil([&] { return ws.Client->InFlightCount() == 0; }));  // PUBCOMP

  ws.Client->Activate(false);
  wss.Client->Activate(false);
  ASSERT_TRUE(RunUntil([&] { return !ws.Offlines.empty() && !wss.Offlines.empty(); }));
  EXPECT_EQ(ws.Offlines, std::vector<bool>{true});
  EXPECT_EQ(wss.Offlines, std::vector<bool>{true});
}

// Every failed attempt ends in one report with its cause, never from inside
// Connect and never after an OnUp.
TEST_F(WebSocketLinkTest, FailedAttemptsNameTheirCause) {
  AedesRunner::Options options = BothWebSocketListeners(*Certs);
  options.webSocketPath = "/mqtt";
  AedesRunner aedes(options);
  ASSERT_TRUE(aedes.start()) << aedes.error();
  AedesRunner elsewhere(BothWebSocketListeners(*Certs, "elsewhere"));
  ASSERT_TRUE(elsewhere.start()) << elsewhere.error();
  OwnServer noSubprotocol({});
  ASSERT_TRUE(noSubprotocol.Server.isListening());
  OwnServer otherSubprotocol({"mqttv3.1"});
  TLoopbackListener silent;  // takes the connection, never answers
  ASSERT_TRUE(silent.Ok());
  const TRefusingPort refusing;
  const uint16_t nobody = refusing.Port();

  TLinkTarget slow = WsTarget(silent.Port());
  slow.ConnectTimeoutMs = 500;
  TLinkTarget insecureOtherCa = WssTarget(aedes.webSocketTlsPort(), Cert("otherca.crt"));
  insecureOtherCa.Tls.Insecure = true;
  const std::string unknownCa = "certificate \"localhost\" (issued by \"Pelko Test CA\"): not signed by a trusted CA";
  struct Case {
    const char *Name;
    TLinkTarget Target;
    TLinkError Cause;
    std::string Text;  // empty: only the start is checked
    std::string Start;
  };
  const Case cases[] = {
      {"wrong path", WsTarget(aedes.webSocketPort(), "/ws"), TLinkError::Upgrade,
       "the broker refused the WebSocket upgrade to \"/ws\": HTTP 404 Not Found", ""},
      {"answer without the subprotocol", WsTarget(noSubprotocol.Port()), TLinkError::Upgrade,
       "the WebSocket server at \"/mqtt\" does not speak MQTT (its answer lacks the subprotocol \"mqtt\")", ""},
      {"no common subprotocol", WsTarget(otherSubprotocol.Port()), TLinkError::Upgrade,
       "the WebSocket server at \"/mqtt\" does not speak MQTT (its answer lacks the subprotocol \"mqtt\")", ""},
      {"an MQTT port, not a WebSocket one", WsTarget(aedes.port()), TLinkError::Network,
       "the broker closed the connection during the WebSocket upgrade (is it a WebSocket port?)", ""},
      {"nobody listens", WsTarget(nobody), TLinkError::Refused, "connection refused", ""},
      {"no answer", slow, TLinkError::TimedOut, "timed out: no WebSocket connection within 0.5 s", ""},
      {"untrusted CA", WssTarget(aedes.webSocketTlsPort(), Cert("otherca.crt")), TLinkError::Tls, unknownCa, ""},
      {"insecure keeps the chain check", insecureOtherCa, TLinkError::Tls, unknownCa, ""},
      {"wrong host name", WssTarget(elsewhere.webSocketTlsPort(), Cert("ca.crt"), "127.0.0.1"), TLinkError::Tls,
       "certificate \"broker.example\" (issued by \"Pelko Test CA\"): not issued for the host name \"127.0.0.1\"", ""},
      {"wss to a ws port", WssTarget(aedes.webSocketPort(), Cert("ca.crt")), TLinkError::Tls, "", "TLS error: "},
      {"unreadable CA file", WssTarget(aedes.webSocketTlsPort(), Cert("missing.crt")), TLinkError::Tls,
       "cannot read the CA file " + Cert("missing.crt") + " (No such file or directory)", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TQtWebSocketLink link;
    LinkProbe probe(link);
    link.Connect(c.Target);
    EXPECT_EQ(probe.Downs, 0);  // never from inside Connect
    EXPECT_TRUE(RunUntil([&] { return probe.Downs > 0; }));
    link.Close();
    RunFor(200);
    EXPECT_EQ(probe.Ups, 0);
    EXPECT_EQ(probe.Downs, 1);
    EXPECT_EQ(probe.Cause, c.Cause);
    if (c.Text.empty())
      EXPECT_EQ(probe.Text.rfind(c.Start, 0), 0u) << probe.Text;
    else
      EXPECT_EQ(probe.Text, c.Text);
  }

  // Skipping the host-name check lets that certificate pass.
  TLinkTarget insecure = WssTarget(elsewhere.webSocketTlsPort(), Cert("ca.crt"), "127.0.0.1");
  insecure.Tls.Insecure = true;
  TQtWebSocketLink link;
  LinkProbe probe(link);
  link.Connect(insecure);
  ASSERT_TRUE(RunUntil([&] { return probe.Ups > 0 || probe.Downs > 0; }));
  EXPECT_EQ(probe.Ups, 1) << probe.Text;
  EXPECT_TRUE(probe.UpWhenUp);
}

// Bytes written before Close leave before the closing handshake; the close
// is reported once, without a cause, and a close asked for during the
// attempt ends it unreported as up.
TEST_F(WebSocketLinkTest, CloseFlushesAndReportsOnce) {
  OwnServer server({"mqtt"});
  TQtWebSocketLink link;
  LinkProbe probe(link);
  link.Connect(WsTarget(server.Port()));
  ASSERT_TRUE(RunUntil([&] { return probe.Ups == 1; })) << probe.Text;
  EXPECT_TRUE(probe.UpWhenUp);
  const std::string big(300 * 1024, 'x');
  link.Write(std::string_view("\xe0\x00", 2));
  link.Write(big);
  link.Close();
  EXPECT_FALSE(link.Up());
  link.Write("late");
  EXPECT_EQ(probe.Downs, 0);
  ASSERT_TRUE(RunUntil([&] { return probe.Downs > 0; }));
  RunFor(200);
  EXPECT_EQ(probe.Downs, 1);
  EXPECT_EQ(probe.Cause, TLinkError::None);
  EXPECT_EQ(probe.Text, "");
  EXPECT_EQ(server.Got.size(), static_cast<qsizetype>(2 + big.size()));
  EXPECT_TRUE(server.Closed);
  EXPECT_EQ(link.BytesCut(), 0u);

  link.Connect(WsTarget(server.Port()));
  link.Close();
  ASSERT_TRUE(RunUntil([&] { return probe.Downs == 2; }));
  RunFor(300);
  EXPECT_EQ(probe.Ups, 1);
  EXPECT_EQ(probe.Downs, 2);
  EXPECT_EQ(probe.Cause, TLinkError::None);
}

// What the broker sends arrives whole and in order, in slices of a bounded
// size; a broker's close is reported with its code and reason.
TEST_F(WebSocketLinkTest, ReceivesInSlicesAndReportsTheBrokersClose) {
  OwnServer server({"mqtt"});
  TQtWebSocketLink link;
  LinkProbe probe(link);
  link.Connect(WsTarget(server.Port()));
  ASSERT_TRUE(RunUntil([&] { return probe.Ups == 1 && server.Peer; }));
  QByteArray big(600 * 1024, '\0');
  for (qsizetype i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  server.Peer->sendBinaryMessage("ab");
  server.Peer->sendBinaryMessage(big);
  ASSERT_TRUE(RunUntil([&] { return probe.Received.size() == 2 + static_cast<size_t>(big.size()); }));
  EXPECT_EQ(probe.Received, "ab" + big.toStdString());
  EXPECT_LE(probe.Largest, static_cast<size_t>(TQtWebSocketLink::ReadSliceBytes));

  server.Peer->close(QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("bad packet"));
  ASSERT_TRUE(RunUntil([&] { return probe.Downs > 0; }));
  EXPECT_EQ(probe.Cause, TLinkError::ClosedByPeer);
  EXPECT_EQ(probe.Text, "connection closed by the broker (WebSocket close code 1002: bad packet)");
}

// MQTT travels in binary frames only: a text frame from the broker ends the
// link with that cause; what came in binary frames before it arrived.
TEST_F(WebSocketLinkTest, TextFrameClosesTheLink) {
  OwnServer server({"mqtt"});
  TQtWebSocketLink link;
  LinkProbe probe(link);
  link.Connect(WsTarget(server.Port()));
  ASSERT_TRUE(RunUntil([&] { return probe.Ups == 1 && server.Peer; }));
  server.Peer->sendBinaryMessage("ab");
  server.Peer->sendTextMessage(QStringLiteral("cd"));
  ASSERT_TRUE(RunUntil([&] { return probe.Downs > 0; }));
  RunFor(200);
  EXPECT_EQ(probe.Downs, 1);
  EXPECT_EQ(probe.Cause, TLinkError::Network);
  EXPECT_EQ(probe.Text, "the broker sent a text frame; MQTT travels in binary frames");
  EXPECT_EQ(probe.Received, "ab");
  EXPECT_TRUE(RunUntil([&] { return server.Closed; }));
}

// The client's link goes over TCP or a WebSocket as each target says; a
// switch during a live attempt leaves that attempt unreported.
TEST_F(WebSocketLinkTest, SwitchLinkFollowsEachTarget) {
  AedesRunner aedes(BothWebSocketListeners(*Certs));
  ASSERT_TRUE(aedes.start()) << aedes.error();
  TQtSwitchLink link;
  LinkProbe probe(link);
  TLinkTarget tcp;
  tcp.Host = "127.0.0.1";
  tcp.Port = aedes.port();
  link.Connect(tcp);
  link.Connect(WsTarget(aedes.webSocketPort()));
  ASSERT_TRUE(RunUntil([&] { return probe.Ups > 0; }));
  link.Write(
      std::string("\x10\x0f\x00\x04MQTT\x04\x02\x00\x3c\x00\x03"
                  "abc",
                  17));
  ASSERT_TRUE(RunUntil([&] { return probe.Received.size() >= 4; }));
  EXPECT_EQ(probe.Received, std::string("\x20\x02\x00\x00", 4));
  link.Close();
  ASSERT_TRUE(RunUntil([&] { return probe.Downs > 0; }));

  link.Connect(tcp);
  ASSERT_TRUE(RunUntil([&] { return probe.Ups == 2; }));
  EXPECT_NE(link.LocalPort(), "0");
  link.Close();
  ASSERT_TRUE(RunUntil([&] { return probe.Downs == 2; }));
  RunFor(200);
  EXPECT_EQ(probe.Ups, 2);
  EXPECT_EQ(probe.Downs, 2);
  EXPECT_EQ(probe.Cause, TLinkError::None);
}

// RabbitMQ's web_mqtt at its own path "/ws", plain and TLS: a round trip
// between a client on each (RabbitMQ takes QoS 1 at most).
TEST_F(WebSocketLinkTest, RabbitWebMqtt) {
  RabbitRunner rabbit(WebSocketRabbitOptions(*Certs));
  ASSERT_TRUE(rabbit.start()) << rabbit.error();
  TLinkTarget wsTarget = WsTarget(rabbit.webSocketPort(), rabbit.webSocketPath());
  TLinkTarget wssTarget = WssTarget(rabbit.webSocketTlsPort(), Cert("ca.crt"));
  wssTarget.WsPath = rabbit.webSocketPath();
  Peer ws(wsTarget);
  Peer wss(wssTarget);
  ASSERT_TRUE(ws.GoOnline());
  ASSERT_TRUE(wss.GoOnline());
  ws.Client->Subscribe("to/ws", TMQTTQOSType::AtLeastOnce);
  wss.Client->Subscribe("to/wss", TMQTTQOSType::AtLeastOnce);
  ASSERT_TRUE(RunUntil([&] { return ws.Client->InFlightCount() == 0 && wss.Client->InFlightCount() == 0; }));
  ws.Client->Publish("to/wss", "from ws", TMQTTQOSType::AtLeastOnce, false);
  wss.Client->Publish("to/ws", "from wss", TMQTTQOSType::AtMostOnce, false);
  ASSERT_TRUE(RunUntil([&] { return ws.Msgs.size() == 1 && wss.Msgs.size() == 1; }));
  EXPECT_EQ(ws.Msgs, std::vector<std::string>{"to/ws=from wss@0"});
  EXPECT_EQ(wss.Msgs, std::vector<std::string>{"to/wss=from ws@1"});

  // The client's default path is not RabbitMQ's.
  TQtWebSocketLink link;
  LinkProbe probe(link);
  link.Connect(WsTarget(rabbit.webSocketPort()));
  ASSERT_TRUE(RunUntil([&] { return probe.Downs > 0; }));
  EXPECT_EQ(probe.Ups, 0);
  EXPECT_EQ(probe.Cause, TLinkError::Upgrade);
  EXPECT_EQ(probe.Text.rfind("the broker refused the WebSocket upgrade to \"/mqtt\": HTTP 404", 0), 0u) << probe.Text;
}

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
