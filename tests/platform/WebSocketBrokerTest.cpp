// The test brokers' WebSocket listeners: aedes over the npm ws package and
// RabbitMQ's web_mqtt plugin, plain and TLS, answer an MQTT 3.1.1 CONNECT in
// binary frames with the subprotocol "mqtt"; aedes holds a client to that.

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
#include "RabbitRunner.h"
#include "RunUntil.h"
#include "TestCertificates.h"

namespace {

// CONNECT at 3.1.1: clean session, keep alive 60 s, client identifier "ws-smoke".
const QByteArray Connect311 = QByteArray::fromHex(
                                  "1014"
                                  "00044d515454"
                                  "04"
                                  "02"
                                  "003c"
                                  "0008") +
                              "ws-smoke";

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

// A bare WebSocket client: what it received in binary frames, and how it ended.
struct WsPeer {
  explicit WsPeer(QStringList aSubprotocols = {"mqtt"}) : Subprotocols(std::move(aSubprotocols)) {
    QObject::connect(&Socket, &QWebSocket::connected, [this] { Connected = true; });
    QObject::connect(&Socket, &QWebSocket::stateChanged, [this](QAbstractSocket::SocketState aState) {
      if (aState == QAbstractSocket::UnconnectedState) Closed = true;
    });
    QObject::connect(&Socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray &aFrame) {
      Received += aFrame;
      ++Frames;
    });
  }
  // Opens aUrl and waits for the handshake's outcome: true once open.
  bool Open(const QUrl &aUrl, const std::optional<QSslConfiguration> &aTls = std::nullopt) {
    if (aTls) Socket.setSslConfiguration(*aTls);
    QWebSocketHandshakeOptions options;
    options.setSubprotocols(Subprotocols);
    Socket.open(aUrl, options);
    return RunUntil([this] { return Connected || Closed; }) && Connected;
  }
  // Sends a CONNECT and waits for four bytes or the end.
  QByteArray Handshake(bool aAsText = false) {
    if (aAsText)
      Socket.sendTextMessage(QString::fromLatin1(Connect311));
    else
      Socket.sendBinaryMessage(Connect311);
    RunUntil([this] { return Received.size() >= 4 || Closed; });
    return Received.toHex(' ');
  }
  QString Why() const { return Socket.errorString(); }

  QStringList Subprotocols;
  QWebSocket Socket;
  QByteArray Received;
  int Frames = 0;
  bool Connected = false;
  bool Closed = false;
};

const char *const Connack = "20 02 00 00";

struct Row {
  const char *Name;
  bool Tls;
  const char *Path;
};

class WebSocketBroker : public ::testing::TestWithParam<Row> {
protected:
  static void SetUpTestSuite() { Certs = std::make_unique<TestCertificates>(); }
  static void TearDownTestSuite() {
    Rabbit.reset();
    Certs.reset();
  }
  void SetUp() override { ASSERT_TRUE(Certs->ok()) << Certs->error(); }

  void ExpectConnack(uint16_t aPort) {
    WsPeer peer;
    const QUrl url = Url(GetParam().Tls, aPort, GetParam().Path);
    ASSERT_TRUE(peer.Open(url, GetParam().Tls ? std::optional(Tls(*Certs)) : std::nullopt))
        << url.toString().toStdString() << ": " << peer.Why().toStdString();
    EXPECT_EQ(peer.Socket.subprotocol(), "mqtt");
    EXPECT_EQ(peer.Handshake(), Connack);
  }

  static std::unique_ptr<TestCertificates> Certs;
  static std::unique_ptr<RabbitRunner> Rabbit;
};
std::unique_ptr<TestCertificates> WebSocketBroker::Certs;
std::unique_ptr<RabbitRunner> WebSocketBroker::Rabbit;

const auto Rows = ::testing::Values(Row{"Ws", false, "/mqtt"}, Row{"Wss", true, "/mqtt"});
const auto RowName = [](const ::testing::TestParamInfo<Row> &anInfo) { return std::string(anInfo.param.Name); };

}  // namespace

// aedes serves every path unless told one.
TEST_P(WebSocketBroker, Aedes) {
  AedesRunner aedes(WebSocketAedesOptions(*Certs));
  ASSERT_TRUE(aedes.start()) << aedes.error();
  ExpectConnack(GetParam().Tls ? aedes.webSocketTlsPort() : aedes.webSocketPort());
  WsPeer elsewhere;
  ASSERT_TRUE(elsewhere.Open(
      Url(GetParam().Tls, GetParam().Tls ? aedes.webSocketTlsPort() : aedes.webSocketPort(), "/any/other?path"),
      GetParam().Tls ? std::optional(Tls(*Certs)) : std::nullopt))
      << elsewhere.Why().toStdString();
  EXPECT_EQ(elsewhere.Handshake(), Connack);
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
  ExpectConnack(port);
  WsPeer wrongPath;
  EXPECT_FALSE(
      wrongPath.Open(Url(GetParam().Tls, port, "/ws"), GetParam().Tls ? std::optional(Tls(*Certs)) : std::nullopt));
}

INSTANTIATE_TEST_SUITE_P(Listeners, WebSocketBroker, Rows, RowName);

// What aedes refuses, so that a client that breaks the rules fails against it.
TEST(AedesWebSocketRules, PathSubprotocolAndBinaryFrames) {
  AedesRunner::Options options;
  options.webSocket = true;
  options.webSocketPath = "/mqtt";
  AedesRunner aedes(options);
  ASSERT_TRUE(aedes.start()) << aedes.error();
  const uint16_t port = aedes.webSocketPort();

  WsPeer wrongPath;
  EXPECT_FALSE(wrongPath.Open(Url(false, port, "/ws")));
  WsPeer noSubprotocol{QStringList()};
  EXPECT_FALSE(noSubprotocol.Open(Url(false, port, "/mqtt")));
  WsPeer otherSubprotocol({"mqttv3.1"});
  EXPECT_FALSE(otherSubprotocol.Open(Url(false, port, "/mqtt")));

  WsPeer text;
  ASSERT_TRUE(text.Open(Url(false, port, "/mqtt"))) << text.Why().toStdString();
  EXPECT_EQ(text.Handshake(true), "");
  EXPECT_TRUE(RunUntil([&] { return text.Closed; }));
  EXPECT_EQ(text.Socket.closeCode(), QWebSocketProtocol::CloseCodeDatatypeNotSupported);

  // aedes sends a packet in more than one frame, which a client must join.
  WsPeer binary;
  ASSERT_TRUE(binary.Open(Url(false, port, "/mqtt"))) << binary.Why().toStdString();
  EXPECT_EQ(binary.Handshake(), Connack);
  EXPECT_GT(binary.Frames, 1);
}

TEST(AedesWebSocketRules, WssAsksForAClientCertificateWhenTold) {
  TestCertificates certs;
  ASSERT_TRUE(certs.ok()) << certs.error();
  AedesRunner aedes(WebSocketAedesOptions(certs, "server", true));
  ASSERT_TRUE(aedes.start()) << aedes.error();
  const QUrl url = Url(true, aedes.webSocketTlsPort(), "/mqtt");

  WsPeer anonymous;
  EXPECT_FALSE(anonymous.Open(url, Tls(certs)));
  WsPeer stranger;
  EXPECT_FALSE(stranger.Open(url, Tls(certs, "otherclient")));
  WsPeer known;
  ASSERT_TRUE(known.Open(url, Tls(certs, "client"))) << known.Why().toStdString();
  EXPECT_EQ(known.Handshake(), Connack);
}

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
