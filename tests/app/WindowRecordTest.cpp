// Record to File in the log's menu against a private mosquitto: a flood with
// binary and MQTT 5 messages among it recorded whole, the file replayed by
// pelko-mqtt to mosquitto_sub and our sub, and writes that fail.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "LogMemo.h"
#include "MosquittoRunner.h"
#include "RecordRead.h"
#include "Unit1.h"
#include "WindowFixture.h"

namespace {

constexpr int Timeout = 10000;
// Five minutes, for the steps that wait until all 10,000 messages have passed; single steps use
// the ten seconds above.
constexpr int FloodTimeout = 300000;

// Answers the next file dialog with aPath (or cancels it when aPath is empty).
void AnswerFileDialog(const QString &aPath) {
  // Arm this before triggering the action: the ticks can then answer the dialog even while the
  // caller is still inside trigger(). The timer keeps ticking until a file dialog is the active
  // modal widget.
  auto *timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, aPath] {
    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    if (!dialog) return;
    // Stopped before the dialog is answered, so that no further tick can answer it a second time.
    // deleteLater() is needed because this code runs from the timer's own signal.
    timer->stop();
    timer->deleteLater();
    if (aPath.isEmpty()) {
      dialog->reject();
      return;
    }
    dialog->selectFile(aPath);
    // Called by name because accept() is protected in QFileDialog, while the slot can still be
    // invoked through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  timer->start(10);
}

// A file that does not exist yet reads as empty, so the loops that poll the recording simply count
// no lines and try again.
QByteArray ReadAll(const QString &aPath) {
  QFile file(aPath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The final line feed leaves an empty last piece, which is dropped: "a\nb\n" gives two lines, and
// an empty text gives none.
QList<QByteArray> Lines(const QByteArray &aText) {
  QList<QByteArray> lines = aText.split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// A JSON line without its "tst".
QByteArray Untimed(const QByteArray &aLine) {
  // Finds the quote that closes the time and cuts up to the comma after it:
  // {"tst":"T","topic":"a"} becomes {"topic":"a"}. This needs "tst" to stand directly before
  // "topic"; a line without that sequence comes back unchanged.
  const qsizetype end = aLine.indexOf("\",\"topic\"");
  return end < 0 ? aLine : "{" + aLine.mid(end + 2);
}

// A control of the window by its design name.
template <typename T>
T *Find(TForm1 &w, const char *aName) {
  // Both the object name and the type T have to match, otherwise the result is null.
  return w.findChild<T *>(QString::fromLatin1(aName));
}

// Goes through the shell because a caller redirects a file into the command. The result is the
// exit code, 0 for success.
int Run(const QString &aCommand) { return QProcess::execute(QStringLiteral("/bin/sh"), {"-c", aCommand}); }

// One message as it was published, kept in publishing order to be compared with the recorded line
// at the same index.
struct TExpected {
  std::string Topic;
  std::string Payload;
  pelko::mqtt::TProperties Properties;
};

}  // namespace

class TestWindowRecord : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void floodIsRecordedWholeAndReplays();
  void fullDiskStopsTheRecordingOnly();
  void removedFileStopsTheRecordingOnly();

private:
  // The window online at 5.0 with a subscription to pelko/rec/# that has
  // brought its first message back.
  bool Subscribed(TWindowFixture &f, quint16 aPort);
};

// Takes the steps in order: online, subscribe, then publish to a topic the subscription covers.
// Only when the probe comes back is the subscription known to work, so messages published after a
// true result are not missed.
bool TestWindowRecord::Subscribed(TWindowFixture &f, quint16 aPort) {
  TForm1 &w = f.Form();
  if (!f.Show()) return false;
  f.Start(aPort, QStringLiteral("5.0"));
  if (!QTest::qWaitFor([&] { return Find<TLogMemo>(w, "Memo1")->Lines().contains(QStringLiteral("Client is online")); },
                       Timeout))
    return false;
  Find<QComboBox>(w, "CBTopic")->setEditText(QStringLiteral("pelko/rec/#"));
  Find<QPushButton>(w, "SubscribeBtn")->click();
  // The topic box keeps this value, so the publish helpers of the later tests send to
  // pelko/rec/probe without setting a topic.
  Find<QComboBox>(w, "CBTopic")->setEditText(QStringLiteral("pelko/rec/probe"));
  // A retained probe would be delivered to the subscribers that join for the replay and upset
  // their count of 10,000.
  Find<QCheckBox>(w, "CBRetain")->setChecked(false);
  Find<QComboBox>(w, "CBMsg")->setEditText(QStringLiteral("probe"));
  Find<QPushButton>(w, "PublishBtn")->click();
  return QTest::qWaitFor([&] { return Find<TLogMemo>(w, "Memo1")->Lines().contains(QStringLiteral("probe")); },
                         Timeout);
}

void TestWindowRecord::floodIsRecordedWholeAndReplays() {
  MosquittoRunner::Options o;
  // Nothing dropped for a subscriber that falls behind.
  o.extraConfig = "max_queued_messages 0\n";
  MosquittoRunner broker(o);
  QVERIFY2(broker.start(), broker.error().c_str());
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(Subscribed(f, broker.port()));

  // Recording begins after the probe has arrived, so the probe is not in the file.
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("flood.jsonl"));
  AnswerFileDialog(file);
  Find<QAction>(w, "RecordAction")->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(Find<QAction>(w, "RecordAction")->isChecked(), Timeout);
  QCOMPARE(Find<TLogMemo>(w, "Memo1")->Lines().last(), "---- Recording arriving messages to \"" + file + "\"");

  // 10,000 messages in order: text lines from one mosquitto_pub, between
  // them a binary one, an MQTT 5 one with every property a publisher sets,
  // and an empty one.
  std::vector<TExpected> expected;
  // Publishes at QoS 1 although the records are expected to show QoS 0: a broker delivers at the
  // lower of the publisher's and the subscription's QoS.
  const QString pub = QStringLiteral("mosquitto_pub -h 127.0.0.1 -p %1 -q 1 -V 5 ").arg(broker.port());
  // Publishes messages aFrom to aFrom + aCount - 1, one for each input line, and notes them as
  // expected. Every 97th (0, 97, 194 and so on) carries quotes, a backslash, a tab and non-ASCII
  // letters, which the JSON lines have to bring through unharmed.
  const auto textLines = [&](int aFrom, int aCount) {
    QByteArray text;
    for (int i = aFrom; i < aFrom + aCount; ++i) {
      const std::string line = "message " + std::to_string(i) + (i % 97 == 0 ? " \"quoted\" \\ ä\t€" : "");
      text += QByteArray::fromStdString(line) + '\n';
      expected.push_back({"pelko/rec/text", line, {}});
    }
    QFile in(dir.filePath(QStringLiteral("lines")));
    // The file is closed before the shell command runs, so that buffered text has reached it when
    // mosquitto_pub reads it.
    return in.open(QIODevice::WriteOnly) && in.write(text) == text.size() && (in.close(), true) &&
           Run(pub + "-t pelko/rec/text -l < '" + in.fileName() + "'") == 0;
  };
  // All 256 byte values, so the payload is not valid UTF-8 and also holds a NUL and a line feed.
  // It is sent with -f as one message, since line input would split it.
  std::string binary;
  for (int b = 0; b < 256; ++b) binary.push_back(static_cast<char>(b));
  {
    QFile bin(dir.filePath(QStringLiteral("binary")));
    QVERIFY(bin.open(QIODevice::WriteOnly));
    bin.write(binary.data(), static_cast<qint64>(binary.size()));
  }
  QCOMPARE(Run(pub + "-t pelko/rec/bin -f '" + dir.filePath(QStringLiteral("binary")) + "'"), 0);
  expected.push_back({"pelko/rec/bin", binary, {}});
  QVERIFY(textLines(0, 4998));
  QCOMPARE(Run(pub + "-t pelko/rec/v5 -m 21.5 -D publish content-type text/plain -D publish payload-format-indicator 1 "
                     "-D publish response-topic reply/here -D publish correlation-data req-7 "
                     "-D publish user-property unit '°C' -D publish user-property unit K"),
           0);
  // Mirrors the command above. The name "unit" appears twice on purpose: both pairs have to be
  // kept.
  TExpected v5{"pelko/rec/v5", "21.5", {}};
  v5.Properties.ContentType = "text/plain";
  v5.Properties.PayloadFormatIndicator = 1;
  v5.Properties.ResponseTopic = "reply/here";
  v5.Properties.CorrelationData = "req-7";
  v5.Properties.UserProperties = {{"unit", "°C"}, {"unit", "K"}};
  expected.push_back(v5);
  QVERIFY(textLines(4998, 4999));
  QCOMPARE(Run(pub + "-t pelko/rec/empty -n"), 0);
  expected.push_back({"pelko/rec/empty", "", {}});
  // 1 binary + 4998 text + 1 with properties + 4999 text + 1 empty = 10,000.
  QCOMPARE(expected.size(), size_t{10000});

  // Waits for the lines while the recording is still on, so the messages have to reach the file
  // without the help of the stop.
  QTRY_COMPARE_WITH_TIMEOUT(Lines(ReadAll(file)).size(), 10000, FloodTimeout);
  const QList<QByteArray> recorded = Lines(ReadAll(file));
  // Comparing by index is valid because each mosquitto_pub has ended before the next one starts,
  // so the messages arrive in the order in which they were noted.
  for (size_t i = 0; i < expected.size(); ++i) {
    TRecordedMessage r;
    std::string error;
    QVERIFY2(ReadRecordLine(recorded[static_cast<qsizetype>(i)].toStdString(), r, error), error.c_str());
    QVERIFY2(r.Topic == expected[i].Topic && r.Payload == expected[i].Payload, recorded[static_cast<qsizetype>(i)]);
    QVERIFY(r.Properties == expected[i].Properties);
    QCOMPARE(r.Qos, uint8_t{0});
    QVERIFY(!r.Retained);
  }
  Find<QAction>(w, "RecordAction")->trigger();
  QVERIFY(!Find<QAction>(w, "RecordAction")->isChecked());
  QCOMPARE(Find<TLogMemo>(w, "Memo1")->Lines().last(),
           "---- Recording stopped: 10000 messages written to \"" + file + "\"");
  Find<QPushButton>(w, "StopBtn")->click();

  // The tool publishes the file again: our sub writes the same lines but
  // the times, mosquitto_sub the same JSON but the times (it writes no
  // payload that is not UTF-8).
  QProcess ours;
  // The client ids "ours" and "theirs" are what the wait below looks for in the broker's log, and
  // -C 10000 lets both processes end by themselves after the last message.
  QProcess theirs;
  ours.start(QStringLiteral(PELKO_MQTT_TOOL), {"sub", "-h", "127.0.0.1", "-p", QString::number(broker.port()), "-V",
                                               "5", "-t", "pelko/rec/#", "-F", "%j", "-C", "10000", "-i", "ours"});
  theirs.start(QStringLiteral("mosquitto_sub"), {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-V", "5",
                                                 "-t", "pelko/rec/#", "-F", "%j", "-C", "10000", "-i", "theirs"});
  QVERIFY(ours.waitForStarted() && theirs.waitForStarted());
  // Replaying before both subscriptions are acknowledged would lose the first messages, and the
  // subscribers would then never reach their count.
  QTRY_VERIFY_WITH_TIMEOUT(ReadAll(QString::fromStdString(broker.logPath())).contains("Sending SUBACK to ours") &&
                               ReadAll(QString::fromStdString(broker.logPath())).contains("Sending SUBACK to theirs"),
                           Timeout);
  QCOMPARE(QProcess::execute(QStringLiteral(PELKO_MQTT_TOOL),
                             {"pub", "-h", "127.0.0.1", "-p", QString::number(broker.port()), "-V", "5", "--replay",
                              file, "--replay-speed", "0"}),
           0);
  QVERIFY(ours.waitForFinished(FloodTimeout) && theirs.waitForFinished(FloodTimeout));
  const QList<QByteArray> oursLines = Lines(ours.readAllStandardOutput());
  const QList<QByteArray> theirsLines = Lines(theirs.readAllStandardOutput());
  // The sizes are checked before the loop, which indexes all three lists up to 9999.
  QCOMPARE(oursLines.size(), 10000);
  QCOMPARE(theirsLines.size(), 10000);
  for (qsizetype i = 0; i < 10000; ++i) {
    // Our sub has to match the recorded line byte for byte, including the order of the keys. The
    // output of mosquitto_sub is compared as parsed JSON, where order and spacing do not count.
    QCOMPARE(Untimed(oursLines[i]), Untimed(recorded[i]));
    nlohmann::json mine = nlohmann::json::parse(recorded[i].toStdString());
    nlohmann::json other = nlohmann::json::parse(theirsLines[i].toStdString());
    mine.erase("tst");
    other.erase("tst");
    // The binary payload stands in the record as base64, which mosquitto_sub does not write, so
    // the payload is left out of this comparison on both sides. Erasing a key that is absent does
    // nothing.
    if (mine.contains("payload_base64")) {
      mine.erase("payload_base64");
      other.erase("payload");
    }
    QVERIFY2(mine == other, theirsLines[i]);
  }
}

void TestWindowRecord::fullDiskStopsTheRecordingOnly() {
  MosquittoRunner broker;
  QVERIFY2(broker.start(), broker.error().c_str());
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(Subscribed(f, broker.port()));
  QAction *record = Find<QAction>(w, "RecordAction");
  // Returns once the text stands in the log as a line of its own. Use a new text for each call: a
  // line left by an earlier message would end the wait at once.
  const auto publish = [&](const QString &aText) {
    Find<QComboBox>(w, "CBMsg")->setEditText(aText);
    Find<QPushButton>(w, "PublishBtn")->click();
    return QTest::qWaitFor([&] { return Find<TLogMemo>(w, "Memo1")->Lines().contains(aText); }, Timeout);
  };

  // Cancelled: nothing recorded, no check mark.
  AnswerFileDialog(QString());
  record->trigger();
  QVERIFY(!record->isChecked());

  // A full disk.
  QTemporaryDir dir;
  const QString full = dir.filePath(QStringLiteral("full.jsonl"));
  // Opening /dev/full succeeds and writing to it fails with "No space left on device", so the
  // recording starts normally and breaks at its first message.
  QVERIFY(QFile::link(QStringLiteral("/dev/full"), full));
  AnswerFileDialog(full);
  record->trigger();
  QVERIFY(record->isChecked());
  QVERIFY(publish(QStringLiteral("into a full disk")));
  QTRY_VERIFY_WITH_TIMEOUT(!record->isChecked(), Timeout);
  // The whole filtered list is compared, so there is exactly one stop line and the cancelled
  // dialog above has added none.
  QCOMPARE(Find<TLogMemo>(w, "Memo1")->Lines().filter(QStringLiteral("---- Recording stopped")),
           QStringList{"---- Recording stopped: cannot write \"" + full +
                       "\": No space left on device; 0 messages written before"});

  // The window goes on.
  QVERIFY(publish(QStringLiteral("still here")));
  QVERIFY(f.Dialogs.isEmpty());
}

void TestWindowRecord::removedFileStopsTheRecordingOnly() {
  MosquittoRunner broker;
  QVERIFY2(broker.start(), broker.error().c_str());
  // A window of its own: the dialog offers no earlier file first.
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(Subscribed(f, broker.port()));
  QAction *record = Find<QAction>(w, "RecordAction");
  const auto publish = [&](const QString &aText) {
    Find<QComboBox>(w, "CBMsg")->setEditText(aText);
    Find<QPushButton>(w, "PublishBtn")->click();
    return QTest::qWaitFor([&] { return Find<TLogMemo>(w, "Memo1")->Lines().contains(aText); }, Timeout);
  };

  // The message after the removal is not claimed.
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("gone.jsonl"));
  AnswerFileDialog(file);
  record->trigger();
  QVERIFY(record->isChecked());
  QVERIFY(publish(QStringLiteral("kept")));
  // The line has to be in the file before the file is removed, or the "1 message written before"
  // expected below would depend on timing.
  QTRY_COMPARE_WITH_TIMEOUT(Lines(ReadAll(file)).size(), 1, Timeout);
  // On Linux, writes to an open file still succeed after its name is removed, so this case brings
  // no write error like that of the full disk. The recording has to notice the removal itself and
  // leave "lost" out of its count.
  QVERIFY(QFile::remove(file));
  QVERIFY(publish(QStringLiteral("lost")));
  QTRY_VERIFY_WITH_TIMEOUT(!record->isChecked(), Timeout);
  QCOMPARE(Find<TLogMemo>(w, "Memo1")->Lines().filter(QStringLiteral("---- Recording stopped")).last(),
           "---- Recording stopped: cannot write \"" + file + "\": the file was removed; 1 message written before");
  // The window goes on.
  QVERIFY(publish(QStringLiteral("still here")));
  QVERIFY(f.Dialogs.isEmpty());
}

QTEST_MAIN(TestWindowRecord)
#include "WindowRecordTest.moc"
