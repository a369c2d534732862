// Floods the window's subscription and prints how fast the log keeps up:
// messages logged per second, the longest stall of the event loop during the
// flood and the memory the log holds. The runs:
//   direct     a one-client peer (mqtt_bench_peer serve-sub) floods the window
//              itself, so that the window's own limit shows; at 3.1;
//   direct5    the same at MQTT 5.0;
//   direct5props  the same with a content type and a user property in each
//              message, which the log shows as a third line;
//   mosquitto  a local mosquitto delivers one flood to the window and to
//              pelko-mqtt sub side by side;
//   memory     1,000,000 messages from the direct peer, then the memory held;
//   long       150,000 messages of 4,000 bytes from the direct peer; goals:
//              the whole process holds at most 200 MB after it, no stall
//              over 100 ms, every message held logged in order;
//   large      one 4 MB payload through mosquitto.
//   bench_window_flood [--messages N] [--no-log] [--record] [direct|direct5|direct5props|mosquitto|memory|long|large
//   ...]
// --record: the window records every message to a file (Record to File) as well.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "LogMemo.h"
#include "MosquittoRunner.h"
#include "MsgDialog.h"
#include "RemainingLength.h"
#include "Unit1.h"
#include "uMQTTComps.h"

namespace {

constexpr int PayloadSize = 64;
constexpr int LargePayloadSize = 4 * 1024 * 1024;
const QString FloodTopic = QStringLiteral("bench/flood");
// --record: the folder the windows record into.
QString RecordFolder;
// The direct peer's topic and payload.
const QString PeerTopic = QStringLiteral("bench/x");
const QString PeerPayload = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_");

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

QByteArray Payload(long i) {
  QByteArray p = QByteArray::number(static_cast<qlonglong>(i)).rightJustified(8, '0') + ' ';
  return p.leftJustified(PayloadSize, 'x', true);
}

// One QoS 0 PUBLISH.
QByteArray PublishPacket(const QByteArray &topic, const QByteArray &payload) {
  QByteArray packet;
  packet += char(0x30);
  PutRemainingLength(packet, size_t(2 + topic.size() + payload.size()));
  packet += char(topic.size() >> 8);
  packet += char(topic.size() & 0xff);
  return packet + topic + payload;
}

// A publisher on its own thread that writes every PUBLISH at once, so that
// the broker, not the sender, paces the flood. Plain sockets and hand-made
// packets: it shares nothing with the window's client.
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

QString BuildFile(const QString &relative) {
  return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(relative);
}

// The window with its client, counting (and, unless switched off, logging)
// every delivered message.
class TWindow {
public:
  explicit TWindow(bool aLogging) : Logging(aLogging) {
    Form = std::make_unique<TForm1>();
    SetAppMainWindow(Form.get());
    Form->show();
    Log = dynamic_cast<TLogMemo *>(Control<QPlainTextEdit>("Memo1"));
    Form->OnMessageArrived = [this] { return ++Delivered, Logging || Delivered == 1; };
    if (!RecordFolder.isEmpty()) Record(QDir(RecordFolder).filePath(QStringLiteral("flood.jsonl")));
  }
  ~TWindow() {
    Control<QPushButton>("StopBtn")->click();
    WaitFor([] { return false; }, 100);
    Form.reset();
  }

  // Record to File, as the user chooses it in the log's menu.
  void Record(const QString &aFile) {
    QTimer::singleShot(0, [aFile] {
      if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
        dialog->selectFile(aFile);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
      }
    });
    Control<QAction>("RecordAction")->trigger();
  }

  // At aProtocol, as the protocol choice names it.
  bool Connect(uint16_t port, const QString &aProtocol = QStringLiteral("3.1")) {
    Control<QComboBox>("CBAddr")->setEditText(QStringLiteral("127.0.0.1"));
    Control<QComboBox>("CBPort")->setEditText(QString::number(port));
    Control<QComboBox>("CBProtocol")->setCurrentText(aProtocol);
    Control<QPushButton>("StartBtn")->click();
    return WaitFor([&] { return Log->Lines().contains(QStringLiteral("Client is online")); }, 10000);
  }

  void Subscribe(const QString &filter) {
    Control<QComboBox>("CBTopic")->setEditText(filter);
    Control<QPushButton>("SubscribeBtn")->click();
  }

  // The subscription is in place once a message of our own comes back.
  bool Confirm(const QString &topic) {
    Control<QComboBox>("CBTopic")->setEditText(topic);
    Control<QComboBox>("CBMsg")->setEditText(QStringLiteral("ready"));
    Control<QPushButton>("PublishBtn")->click();
    const bool ok = WaitFor([&] { return Delivered == 1; }, 10000);
    Log->Clear();
    Delivered = 0;
    return ok;
  }

  // The window's control aName (its design name).
  template <class T>
  T *Control(const char *aName) const {
    return Form->findChild<T *>(QString::fromLatin1(aName));
  }

  std::unique_ptr<TForm1> Form;
  TLogMemo *Log = nullptr;
  bool Logging;
  long Delivered = 0;
};

struct TFigures {
  long Delivered = 0;
  bool Complete = false;
  qint64 ElapsedMs = 0;
  double CpuMs = 0;
  qint64 LongestStall = 0;
  long RssBefore = 0;
  long RssAfter = 0;
  qsizetype LogLines = 0;
  QString Content;
  double Rate() const { return ElapsedMs > 0 ? Delivered * 1000.0 / double(ElapsedMs) : 0.0; }
};

// Starts the flood and runs the event loop until aTarget messages are in and drawn,
// sampling the loop's longest pause with a timer that wants to run every
// millisecond.
TFigures Measure(TWindow &w, long aTarget, const std::function<void()> &startFlood, int timeoutMs) {
  TFigures f;
  QElapsedTimer sinceTick;
  QTimer ticker;
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] { f.LongestStall = std::max(f.LongestStall, sinceTick.restart()); });
  f.RssBefore = ResidentBytes();
  QElapsedTimer clock;
  clock.start();
  const double cpuBefore = ThreadCpuMs();
  sinceTick.start();
  ticker.start();
  startFlood();
  // Logged: delivered and drawn by the log's own timer.
  f.Complete = WaitFor([&] { return w.Delivered >= aTarget && w.Log->Pending() == 0; }, timeoutMs);
  f.ElapsedMs = clock.elapsed();
  f.CpuMs = ThreadCpuMs() - cpuBefore;
  ticker.stop();
  f.RssAfter = ResidentBytes();
  f.Delivered = w.Delivered;
  return f;
}

// Whether the log ends with two lines per message (three with
// aPropertiesLine), the newest last, for as far back as it holds them (an
// older first line may say lines were dropped).
void CheckLog(TWindow &w, TFigures &f, const QString &topic, const std::function<QString(long)> &payload,
              const QString &aPropertiesLine = QString()) {
  const QStringList lines = w.Log->Lines();
  f.LogLines = lines.size();
  if (!w.Logging) {
    f.Content = QStringLiteral("not logged");
    return;
  }
  const QString header = QStringLiteral("Msg on Topic: \"") + topic + QLatin1Char('"');
  const qsizetype per = aPropertiesLine.isEmpty() ? 2 : 3;
  qsizetype held = 0;
  for (qsizetype i = lines.size() - per; i >= 0; i -= per, ++held) {
    const long n = f.Delivered - 1 - long(held);
    if (n < 0 || lines[i] != header || lines[i + 1] != payload(n) || (per == 3 && lines[i + 2] != aPropertiesLine))
      break;
  }
  const qsizetype rest = lines.size() - per * held;
  // Lines before the flood stay unless the log dropped them: then the first
  // says so, and what follows of an older message may be cut.
  const bool ok = held == f.Delivered || (held > 0 && rest <= per && lines.first().startsWith(QStringLiteral("---- ")));
  f.Content = ok ? QStringLiteral("%1 lines per message, in order; the last %2 messages held").arg(per).arg(held)
                 : QStringLiteral("WRONG (%1 messages in order at the end, %2 other lines)").arg(held).arg(rest);
}

void Print(const char *name, const TFigures &f) {
  std::printf("%s\n", name);
  std::printf("  messages logged:           %ld%s\n", f.Delivered, f.Complete ? "" : " (incomplete)");
  std::printf("  log content:               %s (%lld lines)\n", qPrintable(f.Content),
              static_cast<long long>(f.LogLines));
  std::printf("  elapsed:                   %lld ms\n", static_cast<long long>(f.ElapsedMs));
  std::printf("  messages logged per second: %.0f\n", f.Rate());
  // What the window's thread could take if it had a core to itself.
  std::printf("  window thread CPU:         %.0f ms, %.0f messages per CPU second\n", f.CpuMs,
              f.CpuMs > 0 ? f.Delivered * 1000.0 / f.CpuMs : 0.0);
  std::printf("  longest event-loop stall:  %lld ms\n", static_cast<long long>(f.LongestStall));
  std::printf("  memory: %.1f MB before, %.1f MB after (%.0f bytes per message)\n", f.RssBefore / 1048576.0,
              f.RssAfter / 1048576.0, f.Delivered > 0 ? double(f.RssAfter - f.RssBefore) / double(f.Delivered) : 0.0);
}

// The peer's payload of aSize bytes: its 64-byte pattern repeated.
QString PeerPayloadOf(int aSize) {
  QString payload;
  for (int i = 0; i < aSize; ++i) payload += PeerPayload[i % PeerPayload.size()];
  return payload;
}

// The window against mqtt_bench_peer serve-sub, which floods it with aCount
// messages of aSize bytes right after the SUBACK, at aProtocol (at 5.0 with
// aProperties, each with a content type and a user property). With aGoals,
// says whether the long-line goals are met.
bool RunDirect(const char *name, long aCount, bool logging, int aSize = PayloadSize, bool aGoals = false,
               const QString &aProtocol = QStringLiteral("3.1"), bool aProperties = false) {
  QProcess peer;
  peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  peer.start(BuildFile(QStringLiteral("mqtt_bench_peer")),
             {QStringLiteral("serve-sub"), QStringLiteral("0"), QString::number(aCount), QStringLiteral("0"),
              QStringLiteral("1000"), QString::number(aSize), aProperties ? QStringLiteral("1") : QStringLiteral("0")});
  if (!peer.waitForStarted() || !peer.waitForReadyRead(10000)) {
    std::fprintf(stderr, "window flood: mqtt_bench_peer did not start\n");
    return false;
  }
  const uint16_t port = static_cast<uint16_t>(peer.readLine().trimmed().toUInt());
  bool ok = false;
  {
    TWindow w(logging);
    if (!w.Connect(port, aProtocol)) {
      std::fprintf(stderr, "window flood: not online with the direct peer\n");
      return false;
    }
    TFigures f = Measure(
        w, aCount, [&] { w.Subscribe(PeerTopic); }, 600000);
    const QString payload = PeerPayloadOf(aSize);
    CheckLog(
        w, f, PeerTopic, [&](long) { return payload; },
        aProperties ? QStringLiteral("Content Type: \"text/plain\"; User Properties: \"unit\" = \"C\"") : QString());
    Print(name, f);
    ok = f.Complete && !f.Content.startsWith(QStringLiteral("WRONG"));
    if (aGoals) {
      const bool memory = f.RssAfter <= 200L << 20;
      const bool stall = f.LongestStall <= 100;
      std::printf("  goals: memory after <= 200 MB %s, no stall over 100 ms %s, in order %s\n",
                  memory ? "met" : "MISSED", stall ? "met" : "MISSED", ok ? "met" : "MISSED");
    }
  }
  peer.waitForFinished(10000);
  return ok;
}

// One flood through mosquitto to the window and to pelko-mqtt sub at once.
bool RunMosquitto(uint16_t port, long aCount, bool logging) {
  QTemporaryDir work;
  QProcess sub;
  sub.setStandardOutputFile(work.filePath(QStringLiteral("sub.out")));
  sub.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QElapsedTimer clock;
  qint64 subDoneMs = -1;
  QObject::connect(&sub, &QProcess::finished, [&] { subDoneMs = clock.elapsed(); });
  sub.start(BuildFile(QStringLiteral("../cli/pelko-mqtt")),
            {QStringLiteral("sub"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
             QString::number(port), QStringLiteral("-t"), FloodTopic, QStringLiteral("-C"), QString::number(aCount),
             QStringLiteral("-W"), QStringLiteral("300")});
  if (!sub.waitForStarted()) {
    std::fprintf(stderr, "window flood: pelko-mqtt did not start\n");
    return false;
  }
  TWindow w(logging);
  // The window takes bench/#, so that its own check message does not reach pelko-mqtt sub.
  if (!w.Connect(port)) return false;
  w.Subscribe(QStringLiteral("bench/#"));
  if (!w.Confirm(QStringLiteral("bench/ready"))) {
    std::fprintf(stderr, "window flood: subscription not confirmed\n");
    return false;
  }
  // pelko-mqtt sub has had the same time to subscribe.
  WaitFor([] { return false; }, 1000);
  TFloodPeer peer;
  if (!peer.Connect(port)) return false;
  QByteArray packets;
  for (long i = 0; i < aCount; ++i) packets += PublishPacket(FloodTopic.toUtf8(), Payload(i));
  clock.start();
  TFigures f = Measure(
      w, aCount, [&] { peer.Flood(std::move(packets)); }, 300000);
  CheckLog(w, f, FloodTopic, [](long i) { return QString::fromLatin1(Payload(i)); });
  WaitFor([&] { return subDoneMs >= 0; }, 300000);
  const long subLines = long(QFileInfo(work.filePath(QStringLiteral("sub.out"))).size() / (PayloadSize + 1));
  Print("through mosquitto, beside pelko-mqtt sub", f);
  const double subRate = subDoneMs > 0 ? subLines * 1000.0 / double(subDoneMs) : 0.0;
  std::printf("  pelko-mqtt sub:            %ld messages in %lld ms, %.0f per second (exit %d)\n", subLines,
              static_cast<long long>(subDoneMs), subRate, sub.exitCode());
  std::printf("  window / pelko-mqtt sub:   %.2f of the messages, %.2f of the rate\n",
              subLines > 0 ? double(f.Delivered) / double(subLines) : 0.0, subRate > 0 ? f.Rate() / subRate : 0.0);
  return f.Complete;
}

// One 4 MB message through mosquitto.
bool RunLarge(uint16_t port, bool logging) {
  TWindow w(logging);
  if (!w.Connect(port)) return false;
  w.Subscribe(FloodTopic);
  if (!w.Confirm(FloodTopic)) return false;
  TFloodPeer peer;
  if (!peer.Connect(port)) return false;
  const QByteArray payload(LargePayloadSize, 'L');
  TFigures f = Measure(
      w, 1, [&] { peer.Flood(PublishPacket(FloodTopic.toUtf8(), payload)); }, 120000);
  const QStringList lines = w.Log->Lines();
  f.LogLines = lines.size();
  f.Content = lines.size() == 2 ? QStringLiteral("%1 characters of the payload shown").arg(lines[1].size())
                                : QStringLiteral("WRONG");
  Print("one 4 MB payload through mosquitto", f);
  return f.Complete;
}

}  // namespace

int main(int argc, char *argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir configHome;
  qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
  QApplication app(argc, argv);

  QStringList runs;
  long messages = 100000;
  // --no-log: messages are counted but not logged, to see what the log costs.
  bool logging = true;
  const QStringList args = QCoreApplication::arguments().mid(1);
  for (qsizetype i = 0; i < args.size(); ++i) {
    if (args[i] == QStringLiteral("--no-log"))
      logging = false;
    else if (args[i] == QStringLiteral("--record"))
      RecordFolder = configHome.path();
    else if (args[i] == QStringLiteral("--messages") && i + 1 < args.size())
      messages = args[++i].toLong();
    else
      runs << args[i];
  }
  if (runs.isEmpty()) runs = {"direct", "direct5", "direct5props", "mosquitto", "memory", "long", "large"};
  if (!logging) std::printf("log switched off: the figures are those of the client alone\n");
  if (!RecordFolder.isEmpty()) std::printf("recording every message to a file as well (Record to File)\n");

  // The test broker logs every packet; a broker in use does not.
  MosquittoRunner::Options options;
  options.extraConfig = "log_dest none\n";
  MosquittoRunner broker(options);
  if ((runs.contains(QStringLiteral("mosquitto")) || runs.contains(QStringLiteral("large"))) && !broker.start()) {
    std::fprintf(stderr, "window flood: %s\n", broker.error().c_str());
    return 1;
  }

  bool ok = true;
  for (const QString &run : std::as_const(runs)) {
    if (run == QStringLiteral("direct"))
      ok = RunDirect("direct peer", messages, logging) && ok;
    else if (run == QStringLiteral("direct5"))
      ok = RunDirect("direct peer at 5.0", messages, logging, PayloadSize, false, QStringLiteral("5.0")) && ok;
    else if (run == QStringLiteral("direct5props"))
      ok = RunDirect("direct peer at 5.0, messages with properties", messages, logging, PayloadSize, false,
                     QStringLiteral("5.0"), true) &&
           ok;
    else if (run == QStringLiteral("mosquitto"))
      ok = RunMosquitto(broker.port(), messages, logging) && ok;
    else if (run == QStringLiteral("memory"))
      ok = RunDirect("direct peer, 1,000,000 messages", 1000000, logging) && ok;
    else if (run == QStringLiteral("long"))
      ok = RunDirect("direct peer, 150,000 messages of 4,000 bytes", 150000, logging, 4000, true) && ok;
    else if (run == QStringLiteral("large"))
      ok = RunLarge(broker.port(), logging) && ok;
    else
      std::fprintf(stderr, "window flood: unknown run %s\n", qPrintable(run));
    std::fflush(stdout);
  }
  return ok ? 0 : 1;
}
