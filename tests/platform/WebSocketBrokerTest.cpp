// The test brokers' WebSocket listeners: aedes over the npm ws package and
// RabbitMQ's web_mqtt plugin, plain and TLS, answer an MQTT 3.1.1 CONNECT in
// binary frames with the subprotocol "mqtt", and so does mosquitto behind a
// WebSocket bridge, at version 5 too; aedes holds a client to the rules.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

#include <memory>
#include <optional>
#include <string>

#include "AedesRunner.h"
#include "MosquittoRunner.h"
#include "RabbitRunner.h"
#include "RunUntil.h"
#include "TestCertificates.h"
#include "WebSocketBridge.h"

namespace {

// CONNECT at 3.1.1 (fixed header, protocol name, level 4, clean session, keep
// alive 60 s) for client "ws-smoke"; at 5 the same with no properties.
const QByteArray Connect311 = QByteArray::fromHex("101400044d5154540402003c0008") + "ws-smoke";
const QByteArray Connect5 = QByteArray::fromHex("101500044d5154540502003c000008") + "ws-smoke";

QString Q(const std::string &aText) { return QString::fromStdString(aText); }

QUrl Url(bool aTls, uint16_t aPort, const std::string &aPath) {
  return QUrl(Q((aTls ? "wss://127.0.0.1:" : "ws://127.0.0.1:") + std::to_string(aPort) + aPath));
}

// Trusts the test CA only; with aClient, shows aClient.crt.
QSslConfiguration Tls(const TestCertificates &aCerts, const std::string &aClient = "") {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setCaCertificates(QSslCertificate::fromPath(Q(aCerts.path("ca.crt"))));
  if (!aClient.empty()) {
    tls.setLocalCertificateChain(QSslCertificate::fromPath(Q(aCerts.path(aClient + ".crt"))));
    QFile key(Q(aCerts.path(aClient + ".key")));
    if (key.open(QIODevice::ReadOnly)) tls.setPrivateKey(QSslKey(&key, QSsl::Ec));
  }
  return tls;
}

enum class TOpen { Open, Refused, NoAnswer };

std::ostream &operator<<(std::ostream &aOut, TOpen anOutcome) {
  return aOut << (anOutcome == TOpen::Open ? "open" : anOutcome == TOpen::Refused ? "refused" : "no answer");
}

// A bare WebSocket client: what it received in binary frames, and how it ended.
struct WsPeer {
  explicit WsPeer(QStringList aSubprotocols = {"mqtt"}) : Subprotocols(std::move(aSubprotocols)) {
    QObject::connect(&Socket, &QWebSocket::connected, [this] { Connected = true; });
    QObject::connect(&Socket, &QWebSocket::stateChanged, [this](QAbstractSocket::SocketState aState) {
      if (aState == QAbstractSocket::UnconnectedState) Closed = true;
    });
    // A refused upgrade ends here; the socket may stay open (HTTP keep-alive).
    QObject::connect(&Socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                     [this](QAbstractSocket::SocketError) { Failed = true; });
    QObject::connect(&Socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray &aFrame) {
      Received += aFrame;
      ++Frames;
    });
  }
  // Opens aUrl and waits for the handshake's outcome.
  TOpen Open(const QUrl &aUrl, const std::optional<QSslConfiguration> &aTls = std::nullopt) {
    if (aTls) Socket.setSslConfiguration(*aTls);
    QWebSocketHandshakeOptions options;
    options.setSubprotocols(Subprotocols);
    Socket.open(aUrl, options);
    if (!RunUntil([this] { return Connected || Closed || Failed; })) return TOpen::NoAnswer;
    return Connected ? TOpen::Open : TOpen::Refused;
  }
  // Sends aConnect and waits for a whole packet (of fewer than 130 bytes) or the end.
  QByteArray Handshake(const QByteArray &aConnect = Connect311, bool aAsText = false) {
    if (aAsText)
      Socket.sendTextMessage(QString::fromLatin1(aConnect));
    else
      Socket.sendBinaryMessage(aConnect);
    RunUntil([this] { return (Received.size() >= 2 && Received.size() >= 2 + uint8_t(Received[1])) || Closed; });
    return Received;
  }
  QString Why() const { return Socket.errorString(); }

  QStringList Subprotocols;
  QWebSocket Socket;
  QByteArray Received;
  int Frames = 0;
  bool Connected = false;
  bool Closed = false;
  bool Failed = false;
};

const char *const Connack = "20 02 00 00";

struct Row {
  const char *Name;
  bool Tls;
};

void PrintTo(const Row &aRow, std::ostream *anOut) { *anOut << aRow.Name; }

class WebSocketBroker : public ::testing::TestWithParam<Row> {
protected:
  static void SetUpTestSuite() { Certs = std::make_unique<TestCertificates>(); }
  static void TearDownTestSuite() {
    Rabbit.reset();
    Certs.reset();
  }
  void SetUp() override { ASSERT_TRUE(Certs->ok()) << Certs->error(); }

  // Opens aPath on aPort, over TLS in the TLS row.
  TOpen Open(WsPeer &aPeer, uint16_t aPort, const std::string &aPath) {
    return aPeer.Open(Url(GetParam().Tls, aPort, aPath), GetParam().Tls ? std::optional(Tls(*Certs)) : std::nullopt);
  }
  void ExpectConnack(uint16_t aPort, const std::string &aPath) {
    WsPeer peer;
    ASSERT_EQ(Open(peer, aPort, aPath), TOpen::Open) << aPath << ": " << peer.Why().toStdString();
    EXPECT_EQ(peer.Socket.subprotocol(), "mqtt");
    EXPECT_EQ(peer.Handshake().toHex(' '), Connack);
  }

  static std::unique_ptr<TestCertificates> Certs;
  static std::unique_ptr<RabbitRunner> Rabbit;
};
std::unique_ptr<TestCertificates> WebSocketBroker::Certs;
std::unique_ptr<RabbitRunner> WebSocketBroker::Rabbit;

}  // namespace

// aedes serves every path unless told one.
TEST_P(WebSocketBroker, Aedes) {
  AedesRunner aedes(BothWebSocketListeners(*Certs));
  ASSERT_TRUE(aedes.start()) << aedes.error();
  const uint16_t port = GetParam().Tls ? aedes.webSocketTlsPort() : aedes.webSocketPort();
  ExpectConnack(port, "/mqtt");
  ExpectConnack(port, "/any/other?path");
}

// One node for both rows, at the path the client uses by default; RabbitMQ's
// own "/ws" is then refused.
TEST_P(WebSocketBroker, Rabbit) {
  if (!Rabbit) {
    RabbitRunner::Options options = WebSocketRabbitOptions(*Certs);
    options.webSocketPath = "/mqtt";
    Rabbit = std::make_unique<RabbitRunner>(options);
    Rabbit->start();
  }
  ASSERT_TRUE(Rabbit->running()) << Rabbit->error();
  const uint16_t port = GetParam().Tls ? Rabbit->webSocketTlsPort() : Rabbit->webSocketPort();
  ExpectConnack(port, "/mqtt");
  WsPeer wrongPath;
  EXPECT_EQ(Open(wrongPath, port, "/ws"), TOpen::Refused);
}

// mosquitto speaks MQTT 5 but no WebSocket: the bridge carries both versions.
TEST_P(WebSocketBroker, MosquittoBehindBridge) {
  MosquittoRunner mosquitto;
  ASSERT_TRUE(mosquitto.start()) << mosquitto.error();
  WebSocketBridge bridge(mosquitto.port(), BothWebSocketListeners(*Certs));
  ASSERT_TRUE(bridge.start()) << bridge.error();
  const uint16_t port = GetParam().Tls ? bridge.webSocketTlsPort() : bridge.webSocketPort();
  ExpectConnack(port, "/mqtt");
  WsPeer v5;
  ASSERT_EQ(Open(v5, port, "/mqtt"), TOpen::Open) << v5.Why().toStdString();
  const QByteArray connack = v5.Handshake(Connect5);
  ASSERT_GE(connack.size(), 5) << connack.toHex(' ').toStdString();
  EXPECT_EQ(connack[0], '\x20');
  EXPECT_EQ(connack[3], 0) << "reason code";
  EXPECT_EQ(uint8_t(connack[4]), connack.size() - 5) << "property length";
}

INSTANTIATE_TEST_SUITE_P(Listeners, WebSocketBroker, ::testing::Values(Row{"Ws", false}, Row{"Wss", true}),
                         [](const ::testing::TestParamInfo<Row> &anInfo) { return std::string(anInfo.param.Name); });

// What aedes refuses, so that a client that breaks the rules fails against it.
TEST(AedesWebSocketRules, PathSubprotocolAndBinaryFrames) {
  AedesRunner::Options options;
  options.webSocket = true;
  options.webSocketPath = "/mqtt";
  AedesRunner aedes(options);
  ASSERT_TRUE(aedes.start()) << aedes.error();
  const QUrl url = Url(false, aedes.webSocketPort(), "/mqtt");

  WsPeer wrongPath;
  EXPECT_EQ(wrongPath.Open(Url(false, aedes.webSocketPort(), "/ws")), TOpen::Refused);
  WsPeer noSubprotocol{QStringList()};
  EXPECT_EQ(noSubprotocol.Open(url), TOpen::Refused);
  WsPeer otherSubprotocol({"mqttv3.1"});
  EXPECT_EQ(otherSubprotocol.Open(url), TOpen::Refused);

  WsPeer text;
  ASSERT_EQ(text.Open(url), TOpen::Open) << text.Why().toStdString();
  EXPECT_EQ(text.Handshake(Connect311, true), "");
  EXPECT_TRUE(RunUntil([&] { return text.Closed; }));
  EXPECT_EQ(text.Socket.closeCode(), QWebSocketProtocol::CloseCodeDatatypeNotSupported);

  // aedes sends a packet in more than one frame, which a client must join.
  WsPeer binary;
  ASSERT_EQ(binary.Open(url), TOpen::Open) << binary.Why().toStdString();
  EXPECT_EQ(binary.Handshake().toHex(' '), Connack);
  EXPECT_GT(binary.Frames, 1);
}

TEST(AedesWebSocketRules, WssAsksForAClientCertificateWhenTold) {
  TestCertificates certs;
  ASSERT_TRUE(certs.ok()) << certs.error();
  AedesRunner aedes(BothWebSocketListeners(certs, "server", true));
  ASSERT_TRUE(aedes.start()) << aedes.error();
  const QUrl url = Url(true, aedes.webSocketTlsPort(), "/mqtt");

  WsPeer anonymous;
  EXPECT_EQ(anonymous.Open(url, Tls(certs)), TOpen::Refused);
  WsPeer stranger;
  EXPECT_EQ(stranger.Open(url, Tls(certs, "otherclient")), TOpen::Refused);
  WsPeer known;
  ASSERT_EQ(known.Open(url, Tls(certs, "client")), TOpen::Open) << known.Why().toStdString();
  EXPECT_EQ(known.Handshake().toHex(' '), Connack);
}

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
