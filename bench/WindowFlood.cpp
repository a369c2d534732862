// Floods the window's subscription through a local mosquitto and prints how
// fast the log keeps up: messages logged per second, the longest stall of
// the event loop during the flood and the memory added per logged message.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <thread>

#include "About.h"
#include "LogMemo.h"
#include "MosquittoRunner.h"
#include "MyFunctions.h"
#include "Unit1.h"
#include "uMQTTComps.h"

namespace {

constexpr int Messages = 100000;
constexpr int PayloadSize = 64;
const QString Topic = QStringLiteral("bench/flood");

long ResidentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLong() * sysconf(_SC_PAGESIZE) : 0;
}

// CPU time of the calling thread (the window's), in milliseconds.
double ThreadCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

QByteArray Payload(int i) {
  QByteArray p = QByteArray::number(i).rightJustified(8, '0') + ' ';
  return p.leftJustified(PayloadSize, 'x', true);
}

// A second client on its own thread that writes every PUBLISH at once, so
// that the broker, not the sender, paces the flood. Plain sockets and
// hand-made packets: it shares nothing with the window's client.
class TFloodPeer {
public:
  bool Connect(uint16_t port) {
    FSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (FSocket < 0 || connect(FSocket, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) return false;
    // CONNECT, MQIsdp version 3, clean session, keep-alive 60 s, client "flood".
    static const char connectPacket[] =
        "\x10\x13\x00\x06MQIsdp\x03\x02\x00\x3c\x00\x05"
        "flood";
    if (!WriteAll(QByteArray(connectPacket, sizeof connectPacket - 1))) return false;
    char connack[4];
    return recv(FSocket, connack, sizeof connack, MSG_WAITALL) == 4 && connack[0] == 0x20 && connack[3] == 0;
  }

  // Sends the packets from a thread of its own, then DISCONNECT.
  void Flood(QByteArray packets) {
    FThread = std::thread([this, packets = std::move(packets)] {
      if (WriteAll(packets)) WriteAll(QByteArray("\xe0\x00", 2));
      char rest[256];
      while (recv(FSocket, rest, sizeof rest, 0) > 0) {
      }
    });
  }

  ~TFloodPeer() {
    if (FSocket >= 0) shutdown(FSocket, SHUT_RDWR);
    if (FThread.joinable()) FThread.join();
    if (FSocket >= 0) close(FSocket);
  }

private:
  bool WriteAll(const QByteArray &data) {
    for (qsizetype done = 0; done < data.size();) {
      const ssize_t n = send(FSocket, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += n;
    }
    return true;
  }

  int FSocket = -1;
  std::thread FThread;
};

// One QoS 0 PUBLISH of a short topic and payload.
QByteArray PublishPacket(const QByteArray &topic, const QByteArray &payload) {
  const int remaining = 2 + int(topic.size()) + int(payload.size());
  Q_ASSERT(remaining < 128);
  QByteArray packet;
  packet += char(0x30);
  packet += char(remaining);
  packet += char(topic.size() >> 8);
  packet += char(topic.size() & 0xff);
  return packet + topic + payload;
}

// Runs the event loop until done() or the time runs out, checking every few
// milliseconds without spinning.
bool WaitFor(const std::function<bool()> &done, int ms) {
  if (done()) return true;
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  check.start(5);
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

int Fail(const char *what) {
  std::fprintf(stderr, "window flood: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char *argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir configHome;
  qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
  QApplication app(argc, argv);

  // The test broker logs every packet; a broker in use does not.
  MosquittoRunner::Options options;
  options.extraConfig = "log_dest none\n";
  MosquittoRunner broker(options);
  if (!broker.start()) return Fail(broker.error().c_str());

  TForm1 form;
  Form1 = &form;
  SetAppMainWindow(&form);
  FormAbout = new TFormAbout(&form);
  form.show();

  // --no-log: messages are counted but not logged, to see what the log costs.
  const bool logging = !QCoreApplication::arguments().contains(QStringLiteral("--no-log"));
  long delivered = 0;
  auto logMsg = form.TTClient->OnMsg;
  form.TTClient->OnMsg = [&](TMQTTClient *Sender, const std::string &aTopic, const std::string &aMessage,
                             TMQTTQOSType aQos, bool aRetained) {
    ++delivered;
    if (logging || delivered == 1) logMsg(Sender, aTopic, aMessage, aQos, aRetained);
  };

  form.CBAddr->setEditText(QStringLiteral("127.0.0.1"));
  form.CBPort->setEditText(QString::number(broker.port()));
  form.StartBtn->click();
  if (!WaitFor([&] { return form.TTClient->Online(); }, 10000)) return Fail("not online");
  form.CBTopic->setEditText(Topic);
  form.SubscribeBtn->click();
  // The subscription is in place once our own message comes back.
  form.CBMsg->setEditText(QStringLiteral("ready"));
  form.PublishBtn->click();
  if (!WaitFor([&] { return delivered == 1; }, 10000)) return Fail("subscription not confirmed");
  form.Memo1->Clear();
  delivered = 0;
  if (!logging) std::printf("log switched off: the figures are those of the client and broker alone\n");

  TFloodPeer peer;
  if (!peer.Connect(broker.port())) return Fail("flood peer not connected");
  QByteArray packets;
  for (int i = 0; i < Messages; ++i) packets += PublishPacket(Topic.toUtf8(), Payload(i));

  // The event loop's longest pause, sampled by a timer that wants to run
  // every millisecond.
  QElapsedTimer sinceTick;
  qint64 longestStall = 0;
  QTimer ticker;
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] { longestStall = std::max(longestStall, sinceTick.restart()); });

  const long rssBefore = ResidentBytes();
  QElapsedTimer clock;
  clock.start();
  const double cpuBefore = ThreadCpuMs();
  sinceTick.start();
  ticker.start();
  peer.Flood(std::move(packets));
  const bool complete = WaitFor([&] { return delivered >= Messages; }, 120000);
  form.Memo1->Flush();
  const qint64 elapsedMs = clock.elapsed();
  const double cpuMs = ThreadCpuMs() - cpuBefore;
  ticker.stop();
  const long rssAfter = ResidentBytes();

  // The log holds two lines per message, in order.
  const QStringList lines = form.Memo1->Lines();
  const QString header = QStringLiteral("Msg on Topic: \"") + Topic + QLatin1Char('"');
  bool inOrder = lines.size() == 2 * delivered || !logging;
  for (long i = 0; logging && inOrder && i < delivered; ++i)
    inOrder = lines[2 * i] == header && lines[2 * i + 1] == QString::fromLatin1(Payload(int(i)));

  std::printf("messages sent:             %d x %d bytes, QoS 0\n", Messages, PayloadSize);
  std::printf("messages logged:           %ld%s\n", delivered, complete ? "" : " (incomplete)");
  std::printf("log content:               %s\n", inOrder ? "two lines per message, in order" : "WRONG");
  std::printf("elapsed:                   %lld ms\n", static_cast<long long>(elapsedMs));
  std::printf("messages logged per second: %.0f\n", elapsedMs > 0 ? delivered * 1000.0 / elapsedMs : 0.0);
  // What the window's thread could take if it had a core to itself.
  std::printf("window thread CPU:         %.0f ms, %.0f messages per CPU second\n", cpuMs,
              cpuMs > 0 ? delivered * 1000.0 / cpuMs : 0.0);
  std::printf("longest event-loop stall:  %lld ms\n", static_cast<long long>(longestStall));
  std::printf("memory per logged message: %.0f bytes\n",
              delivered > 0 ? double(rssAfter - rssBefore) / double(delivered) : 0.0);
  FormAbout = nullptr;
  Form1 = nullptr;
  return complete && inOrder ? 0 : 1;
}
