// Settings and input histories: loaded at the first show, saved at close.
// This program carries no version record, so the version text fails here.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <sys/inotify.h>
#include <unistd.h>

#include "About.h"
#include "Bitmaps.h"
#include "LogMemo.h"
#include "RegistryValues.h"
#include "Scrambler.h"
#include "StayOnTop.h"
#include "TlsFields.h"
#include "Unit1.h"
#include "UserRegistry.h"
#include "WindowFixture.h"

namespace {

// Shows the main window through a fixture and checks what a show loads from the settings key and
// what a close or a Start writes back to it. Round trips close one fixture and build a second on
// the same configuration folder, while tests of odd stored values write the key before Show,
// because loading happens there. Checks on the saved side read the key directly, so they do not
// lean on the window's own loading. Key is the path for those reads and App the name the WriteReg
// helpers take; both lead to the same key.
const QString Key = QStringLiteral("Software\\PelkoMQTTClient");
const QString App = QStringLiteral("PelkoMQTTClient");

// Keeps the order of the list and its empty entries, which the history tests compare by position.
QStringList Items(const QComboBox *box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items.append(box->itemText(i));
  return items;
}

// QImage equality also looks at the pixel format, so the icon and the expected bitmap are both
// brought to ARGB32 before they are compared.
QImage ImageOf(const QIcon &icon) { return icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32); }

QImage Bitmap(const char *name) {
  return LoadKeyedBitmap(QString::fromLatin1(name)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Empty when the value is not stored. Using -> on the result needs the value to exist;
// value_or(TRegValue()) turns an absent text into a failed comparison with the expected one.
std::optional<TRegValue> Stored(const QString &name) { return UserRegistry::ReadValue(Key, name); }

// Log lines that report a failed show-time step.
QStringList Failures(TForm1 &w) {
  // This program logs the version line at a first show, so one failure is the normal count here
  // and two mean that the stored password failed as well.
  const TWindowView v(w);
  QStringList failures;
  for (const QString &line : v.Log())
    if (line.startsWith(QLatin1String("Version unknown")) || line.startsWith(QLatin1String("Stored password")))
      failures.append(line);
  return failures;
}

// True once the window manager has put its frame around the window (at
// once where windows have no frames).
bool Framed(const QWidget &w) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return true;
  // The window handle is null until the native window exists, and the top margin stays 0 until a
  // title bar is in place, so callers poll this after Show.
  return w.windowHandle() && w.windowHandle()->frameMargins().top() > 0;
}

// Where the frame stands, as the window manager has it now (the widget's own
// figure may still be that of before the frame was added).
QPoint FramePos(const QWidget &w) { return w.windowHandle() ? w.windowHandle()->framePosition() : w.pos(); }

}  // namespace

// Each test builds its own fixture, and one built without a folder starts with no stored key.
// Tests that need several runs of the window hand the same folder to each fixture.
class TestSettings : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void firstRun();
  void roundTrip();
  void savedWhenAConnectionStarts();
  void passwordsStayInTheFileWithoutAKeyring();
  void proxyAndAlpnRoundTrip();
  void placeAndSizeOverThreeRuns();
  void passwordStoredScrambled();
  void emptyStoredTexts();
  void settingsOfAnOlderWindow();
  // QTest pairs this with historyCounts through the _data suffix, so the two names must change
  // together.
  void historyCounts_data();
  void historyCounts();
  void storedUnpinned();
  void damagedPassword();
  void hugeHistoryCount();
  void tlsDetailsAndTimeStamps();
  void closeReplacesTheKeyOnce();
};

// Pins down the defaults shown when nothing is stored, then closes and checks that the same
// defaults were written, with the registry type of each value.
void TestSettings::firstRun() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  const TWindowView v = f.View();
  // Without this the checks below could pass on values left by another run instead of on defaults.
  QVERIFY(!UserRegistry::KeyExists(Key));
  QVERIFY(f.Show());
  QVERIFY(IsStayOnTopMode(&w));
  QVERIFY(w.StayOnTop);
  QCOMPARE(ImageOf(v.StayOnTopBtn->icon()), Bitmap(":/PIN1"));
  QCOMPARE(w.size(), QSize(344, 412));
  QCOMPARE(v.CBPort->currentText(), QStringLiteral("1883"));
  QCOMPARE(v.CBAddr->currentText(), QStringLiteral("test.mosquitto.org"));
  for (QComboBox *box : {v.CBTopic, v.CBMsg}) QVERIFY(box->currentText().isEmpty());
  QVERIFY(v.EUser->text().isEmpty());
  QVERIFY(v.EPswd->text().isEmpty());
  QVERIFY(v.CBRetain->isChecked());
  // Default texts sit in the edit line alone. The histories are still empty, which is why the
  // counts saved below are 0.
  for (QComboBox *box : {v.CBAddr, v.CBPort, v.CBTopic, v.CBMsg}) QCOMPARE(box->count(), 0);
  QVERIFY(!v.CBTls->isChecked());
  QCOMPARE(v.CBProtocol->currentText(), QStringLiteral("3.1"));
  QCOMPARE(Items(v.CBProtocol), (QStringList{"3.1", "3.1.1", "5.0"}));
  QVERIFY(!v.CBWebSocket->isChecked());
  QCOMPARE(v.EWebSocketPath->text(), QStringLiteral("/mqtt"));
  // Without a version record the window still opens, named without a
  // version, and says once why.
  QCOMPARE(w.windowTitle(), QStringLiteral("Pelko MQTT Client"));
  QCOMPARE(f.About().ProductName->text(), QStringLiteral("Pelko MQTT Client"));
  QCOMPARE(f.About().LVersion->text(), QStringLiteral("vX.X"));
  QCOMPARE(Failures(w).size(), 1);
  QVERIFY(Failures(w)[0].startsWith(QLatin1String("Version unknown: ")));

  f.Close();
  // Names and types are the stored format that later runs read back, so renaming a value or
  // changing its type would lose the settings users already have.
  const QList<QPair<QString, TRegType>> values = {
      {"Top", TRegType::Dword},       {"Left", TRegType::Dword},      {"Width", TRegType::Dword},
      {"Height", TRegType::Dword},    {"StyOnTop", TRegType::Dword},  {"Port", TRegType::Sz},
      {"Addr", TRegType::Sz},         {"Topic", TRegType::Sz},        {"Msg", TRegType::Sz},
      {"RetainMsg", TRegType::Dword}, {"User", TRegType::Sz},         {"Pswd", TRegType::Sz},
      {"AddrCount", TRegType::Dword}, {"PortCount", TRegType::Dword}, {"TopicCount", TRegType::Dword},
      {"MsgCount", TRegType::Dword},  {"Tls", TRegType::Dword},       {"Protocol", TRegType::Sz},
      {"WebSocket", TRegType::Dword}, {"WebSocketPath", TRegType::Sz}};
  for (const auto &[name, type] : values) {
    // An absent value and a value of the wrong type both fail here, and the message names the one
    // concerned.
    const std::optional<TRegValue> v = Stored(name);
    QVERIFY2(v && v->Type == type, qPrintable(name));
  }
  for (const char *count : {"AddrCount", "PortCount", "TopicCount", "MsgCount"})
    QCOMPARE(Stored(QString::fromLatin1(count))->Dword, 0u);
  QCOMPARE(Stored("StyOnTop")->Dword, 1u);
  QCOMPARE(Stored("Width")->Dword, 344u);
  QCOMPARE(Stored("Height")->Dword, 412u);
  QCOMPARE(Stored("Addr")->Text, QStringLiteral("test.mosquitto.org"));
  // Entries are numbered from 0, so a count of 0 must come with no Addr0.
  QVERIFY(!Stored("Addr0"));
  QCOMPARE(Stored("Tls")->Dword, 0u);
  QCOMPARE(Stored("Protocol")->Text, QStringLiteral("3.1"));
  QCOMPARE(Stored("WebSocket")->Dword, 0u);
  QCOMPARE(Stored("WebSocketPath")->Text, QStringLiteral("/mqtt"));
}

// Sets nearly every control to something other than its default, closes, and expects a second
// window on the same folder to show it all again. The non-ASCII texts would reveal a lossy
// encoding on the way to the file and back.
void TestSettings::roundTrip() {
  // Declared outside the inner block because the folder must outlive the first fixture; it is
  // deleted with this object.
  QTemporaryDir home;
  {
    TWindowFixture f(home.path());
    TForm1 &w = f.Form();
    const TWindowView v = f.View();
    QVERIFY(f.Show());
    v.StayOnTopBtn->click();
    w.move(40, 30);
    w.resize(400, 500);
    // A window manager may apply the new size later, so the size is polled before anything is
    // closed and saved.
    QTRY_COMPARE(w.size(), QSize(400, 500));
    v.CBPort->setEditText(QStringLiteral("8883"));
    v.CBAddr->setEditText(QStringLiteral("broker.local"));
    v.CBTopic->setEditText(QStringLiteral("a/ä"));
    v.CBMsg->setEditText(QStringLiteral("hello"));
    v.CBRetain->setChecked(false);
    v.CBTls->setChecked(true);
    v.CBProtocol->setCurrentText(QStringLiteral("5.0"));
    v.CBWebSocket->setChecked(true);
    v.EWebSocketPath->setText(QStringLiteral("/ws/ä?k=v"));
    v.EUser->setText(QStringLiteral("jörg"));
    v.EPswd->setText(QStringLiteral("s3cr€t"));
    // Filling an empty combo box selects its first entry and puts that text in the edit line. Each
    // list below therefore begins with the text set above.
    v.CBAddr->addItems({"broker.local", "other.host"});
    v.CBPort->addItems({"8883", "1883"});
    v.CBTopic->addItem(QStringLiteral("a/ä"));
    // The empty entry in the middle must keep its position, neither ending the list nor being
    // skipped on load.
    v.CBMsg->addItems({"hello", "", "bye"});
    // Set after the list is filled, and found in no entry, so the saved edit text and the saved
    // history can be told apart.
    v.CBAddr->setEditText(QStringLiteral("typed.host"));
    f.Close();
  }
  TWindowFixture f(home.path());
  TForm1 &w = f.Form();
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  QVERIFY(!IsStayOnTopMode(&w));
  QVERIFY(!w.StayOnTop);
  QCOMPARE(ImageOf(v.StayOnTopBtn->icon()), Bitmap(":/PIN0"));
  QTRY_VERIFY(Framed(w));
  // move() places the corner of the frame, not of the inside, so the frame's position is what must
  // come back as 40,30.
  QCOMPARE(FramePos(w), QPoint(40, 30));
  QCOMPARE(w.size(), QSize(400, 500));
  QCOMPARE(v.CBPort->currentText(), QStringLiteral("8883"));
  QCOMPARE(v.CBAddr->currentText(), QStringLiteral("typed.host"));
  QCOMPARE(v.CBTopic->currentText(), QStringLiteral("a/ä"));
  QCOMPARE(v.CBMsg->currentText(), QStringLiteral("hello"));
  QVERIFY(!v.CBRetain->isChecked());
  QVERIFY(v.CBTls->isChecked());
  QCOMPARE(v.CBProtocol->currentText(), QStringLiteral("5.0"));
  QVERIFY(v.CBWebSocket->isChecked());
  QCOMPARE(v.EWebSocketPath->text(), QStringLiteral("/ws/ä?k=v"));
  QVERIFY(v.EWebSocketPath->isEnabled());
  QCOMPARE(v.EUser->text(), QStringLiteral("jörg"));
  QCOMPARE(v.EPswd->text(), QStringLiteral("s3cr€t"));
  QCOMPARE(Items(v.CBAddr), (QStringList{"broker.local", "other.host"}));
  QCOMPARE(Items(v.CBPort), (QStringList{"8883", "1883"}));
  QCOMPARE(Items(v.CBTopic), QStringList{QStringLiteral("a/ä")});
  QCOMPARE(Items(v.CBMsg), (QStringList{"hello", "", "bye"}));
}

void TestSettings::placeAndSizeOverThreeRuns() {
  // Closed at a place, the window opens exactly there on every later run,
  // pinned (the first-run default) or not.
  for (const bool pinned : {true, false}) {
    // A new folder for each pass, so that the unpinned pass also begins as a first run.
    QTemporaryDir home;
    const QPoint place(220, 180);
    const QSize size(420, 480);
    {
      TWindowFixture f(home.path());
      TForm1 &w = f.Form();
      const TWindowView v = f.View();
      QVERIFY(f.Show());
      // A first run starts pinned, so a single click is enough to unpin.
      if (!pinned) v.StayOnTopBtn->click();
      // Moving before the frame exists could let the frame shift the window afterwards, and the
      // wrong place would then be saved.
      QTRY_VERIFY(Framed(w));
      w.resize(size);
      w.move(place);
      QTRY_COMPARE(FramePos(w), place);
      QTRY_COMPARE(w.size(), size);
      f.Close();
    }
    // Two later runs, because an error the size of the frame would add up from run to run.
    for (int run = 2; run <= 3; ++run) {
      TWindowFixture f(home.path());
      TForm1 &w = f.Form();
      QVERIFY(f.Show());
      QTRY_VERIFY(Framed(w));
      // Leaves time for a late move by the window manager, which a check made at once would miss.
      QTest::qWait(100);
      const QPoint frame = FramePos(w);
      QVERIFY2(frame == place, qPrintable(QStringLiteral("run %1: %2,%3").arg(run).arg(frame.x()).arg(frame.y())));
      QCOMPARE(w.size(), size);
      QCOMPARE(w.StayOnTop, pinned);
      f.Close();
      // Stored as the inside's place, which the frame does not shift.
      QCOMPARE(QPoint(int(Stored("Left")->Dword), int(Stored("Top")->Dword)), w.geometry().topLeft());
      QCOMPARE(QSize(int(Stored("Width")->Dword), int(Stored("Height")->Dword)), size);
    }
  }
}

// Saves the same password twice and checks that the stored text hides it, can be turned back, and
// differs from one save to the next.
void TestSettings::passwordStoredScrambled() {
  TWindowFixture f;
  QVERIFY(f.Show());
  f.View().EPswd->setText(QStringLiteral("geheim"));
  f.Close();
  const QString first = Stored("Pswd")->Text;
  QVERIFY(!first.contains(QStringLiteral("geheim")));
  QCOMPARE(UnscrambleText(first), QStringLiteral("geheim"));

  // Runs on the first fixture's folder, so it loads the scrambled text that was just saved.
  TWindowFixture again(f.ConfigHome());
  QVERIFY(again.Show());
  QCOMPARE(again.View().EPswd->text(), QStringLiteral("geheim"));
  again.Close();
  const QString second = Stored("Pswd")->Text;
  // Equal passwords must not give equal stored texts, so a test or a tool may not compare the
  // scrambled forms.
  QVERIFY(second != first);
  QCOMPARE(UnscrambleText(second), QStringLiteral("geheim"));
}

// An empty stored text counts as not set where the window has a default: port, address and
// WebSocket path. Topic, message and user name have none and stay empty.
void TestSettings::emptyStoredTexts() {
  TWindowFixture f;
  for (const char *name : {"Port", "Addr", "Topic", "Msg", "User", "WebSocketPath"})
    WriteRegString(App, QString::fromLatin1(name), QString());
  // A protocol this window does not offer reads as 3.1.
  WriteRegString(App, QStringLiteral("Protocol"), QStringLiteral("5"));
  QVERIFY(f.Show());
  const TWindowView v = f.View();
  QCOMPARE(v.CBPort->currentText(), QStringLiteral("1883"));
  QCOMPARE(v.CBAddr->currentText(), QStringLiteral("test.mosquitto.org"));
  QVERIFY(v.CBTopic->currentText().isEmpty());
  QVERIFY(v.CBMsg->currentText().isEmpty());
  QVERIFY(v.EUser->text().isEmpty());
  QCOMPARE(v.CBProtocol->currentText(), QStringLiteral("3.1"));
  QCOMPARE(v.EWebSocketPath->text(), QStringLiteral("/mqtt"));
}

void TestSettings::settingsOfAnOlderWindow() {
  // Saved before the WebSocket choice existed: TLS over TCP, the default path.
  TWindowFixture f;
  // Just these three values exist in the key. The ones that are absent must load as on a first run
  // without disturbing the three.
  WriteRegBool(App, QStringLiteral("Tls"), true);
  WriteRegString(App, QStringLiteral("Port"), QStringLiteral("8883"));
  WriteRegString(App, QStringLiteral("Protocol"), QStringLiteral("3.1.1"));
  QVERIFY(f.Show());
  const TWindowView v = f.View();
  QVERIFY(v.CBTls->isChecked());
  QCOMPARE(v.CBPort->currentText(), QStringLiteral("8883"));
  QCOMPARE(v.CBProtocol->currentText(), QStringLiteral("3.1.1"));
  QVERIFY(!v.CBWebSocket->isChecked());
  QCOMPARE(v.EWebSocketPath->text(), QStringLiteral("/mqtt"));
  QVERIFY(!v.EWebSocketPath->isEnabled());
}

void TestSettings::historyCounts_data() {
  QTest::addColumn<int>("count");
  QTest::addColumn<QStringList>("stored");
  QTest::addColumn<QStringList>("expected");
  // The count rules, not the entries found: Addr0 and Addr1 exist, Addr2 does not, so position 2
  // loads as an empty entry and the list still has 3.
  QTest::newRow("count 3, position 2 missing") << 3 << QStringList{"h0", "h1"} << QStringList{"h0", "h1", ""};
  QTest::newRow("count 2 of five") << 2 << QStringList{"h0", "h1", "h2", "h3", "h4"} << QStringList{"h0", "h1"};
  // A negative count gives an empty list even though Addr0 is stored.
  QTest::newRow("count -1") << -1 << QStringList{"h0"} << QStringList{};
}

// Writes a count and entries that disagree, loads them, and then checks what a close makes of the
// key.
void TestSettings::historyCounts() {
  QFETCH(int, count);
  QFETCH(QStringList, stored);
  QFETCH(QStringList, expected);
  TWindowFixture f;
  WriteRegInteger(App, QStringLiteral("AddrCount"), count);
  for (int i = 0; i < stored.size(); ++i) WriteRegString(App, QStringLiteral("Addr") + QString::number(i), stored[i]);
  // Addr without a number is the edit line's text, separate from the entries Addr0, Addr1 and so
  // on.
  WriteRegString(App, QStringLiteral("Addr"), QStringLiteral("typed"));
  QVERIFY(f.Show());
  QCOMPARE(Items(f.View().CBAddr), expected);
  QCOMPARE(f.View().CBAddr->currentText(), QStringLiteral("typed"));

  // Saving rewrites only the positions of the list; later ones stay.
  f.Close();
  QCOMPARE(int(Stored("AddrCount")->Dword), int(expected.size()));
  // With count 2 and five stored entries, this finds h2 to h4 still at Addr2 to Addr4. In the row
  // with count 3 the list is longer than what was stored, and the loop does not run.
  for (int i = int(expected.size()); i < stored.size(); ++i)
    QCOMPARE(Stored(QStringLiteral("Addr") + QString::number(i))->Text, stored[i]);
}

void TestSettings::storedUnpinned() {
  TWindowFixture f;
  WriteRegBool(App, QStringLiteral("StyOnTop"), false);
  QVERIFY(f.Show());
  QVERIFY(!IsStayOnTopMode(&f.Form()));
  QVERIFY(!f.Form().StayOnTop);
  QCOMPARE(ImageOf(f.View().StayOnTopBtn->icon()), Bitmap(":/PIN0"));
  // One click pins and the next unpins, so the saved 0 comes from the state at closing, reached
  // through real changes.
  f.View().StayOnTopBtn->click();
  f.View().StayOnTopBtn->click();
  f.Close();
  QCOMPARE(Stored("StyOnTop")->Dword, 0u);
}

// An unreadable password leaves its field empty and adds a log line, and the other settings load
// all the same.
void TestSettings::damagedPassword() {
  TWindowFixture f;
  WriteRegString(App, QStringLiteral("Pswd"), QStringLiteral("not a scrambled value"));
  WriteRegString(App, QStringLiteral("User"), QStringLiteral("still loaded"));
  WriteRegInteger(App, QStringLiteral("MsgCount"), 1);
  WriteRegString(App, QStringLiteral("Msg0"), QStringLiteral("also loaded"));
  QVERIFY(f.Show());
  TForm1 &w = f.Form();
  const TWindowView v = f.View();
  QVERIFY(v.EPswd->text().isEmpty());
  QCOMPARE(v.EUser->text(), QStringLiteral("still loaded"));
  QCOMPARE(Items(v.CBMsg), QStringList{"also loaded"});
  const QStringList failures = Failures(w);
  // The version line comes first and the password line second, which the index below relies on.
  QCOMPARE(failures.size(), 2);
  QVERIFY(failures[1].startsWith(QLatin1String("Stored password unreadable")));

  // A scrambled empty password is not damaged.
  v.EPswd->clear();
  f.Close();
  TWindowFixture again(f.ConfigHome());
  QVERIFY(again.Show());
  QVERIFY(again.View().EPswd->text().isEmpty());
  QCOMPARE(Failures(again.Form()).size(), 1);
}

void TestSettings::hugeHistoryCount() {
  // A hand-edited count far beyond any history neither stalls the window
  // nor fills the list with millions of empty entries.
  TWindowFixture f;
  WriteRegInteger(App, QStringLiteral("TopicCount"), 2147483647);
  WriteRegString(App, QStringLiteral("Topic0"), QStringLiteral("t0"));
  QVERIFY(f.Show());
  // The count is cut to 100. Only Topic0 is stored, so the other 99 entries are empty.
  QCOMPARE(f.View().CBTopic->count(), 100);
  QCOMPARE(f.View().CBTopic->itemText(0), QStringLiteral("t0"));
}

// Carries the TLS file names, the host-name choice and the time stamps through a close and a
// second show, looking at the key in between.
void TestSettings::tlsDetailsAndTimeStamps() {
  QTemporaryDir home;
  // The blank in this name and the non-ASCII letter in the next two must survive storage. The tool
  // tip further down shows the last part of each path.
  const QString ca = QStringLiteral("/etc/pelko/my ca.pem");
  const QString cert = QStringLiteral("/home/jörg/client.crt");
  const QString key = QStringLiteral("/home/jörg/client.key");
  {
    TWindowFixture f(home.path());
    const TWindowView v = f.View();
    QVERIFY(f.Show());
    // First run: the system's CAs, no client certificate, every check, no
    // time stamps.
    QVERIFY(v.FormTls->ECaFile->text().isEmpty());
    QVERIFY(v.FormTls->ECertFile->text().isEmpty());
    QVERIFY(v.FormTls->EKeyFile->text().isEmpty());
    QVERIFY(!v.FormTls->CBInsecure->isChecked());
    QCOMPARE(v.TlsBtn->toolTip(), QStringLiteral("TLS details: the system's CAs"));
    QVERIFY(!v.TimeStampsAction->isChecked());
    QVERIFY(!v.Memo1->TimeStamps());
    v.FormTls->ECaFile->setText(ca);
    v.FormTls->ECertFile->setText(cert);
    v.FormTls->EKeyFile->setText(key);
    v.FormTls->CBInsecure->setChecked(true);
    v.TimeStampsAction->setChecked(true);
    f.Close();
  }
  // Built but not yet shown, so the reads below see what the first window saved.
  TWindowFixture f(home.path());
  // Only the file names are kept.
  QCOMPARE(Stored("TlsCaFile")->Type, TRegType::Sz);
  QCOMPARE(Stored("TlsCaFile")->Text, ca);
  QCOMPARE(Stored("TlsCertFile")->Text, cert);
  QCOMPARE(Stored("TlsKeyFile")->Text, key);
  QCOMPARE(Stored("TlsInsecure")->Type, TRegType::Dword);
  QCOMPARE(Stored("TlsInsecure")->Dword, 1u);
  QCOMPARE(Stored("TimeStamps")->Dword, 1u);
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  QCOMPARE(v.FormTls->ECaFile->text(), ca);
  QCOMPARE(v.FormTls->ECertFile->text(), cert);
  QCOMPARE(v.FormTls->EKeyFile->text(), key);
  QVERIFY(v.FormTls->CBInsecure->isChecked());
  QCOMPARE(v.TlsBtn->toolTip(),
           QStringLiteral("TLS details: CA file my ca.pem, client certificate client.crt, host-name check skipped"));
  QVERIFY(v.TimeStampsAction->isChecked());
  QVERIFY(v.Memo1->TimeStamps());
  // What Start hands to the link.
  const TLinkTls tls = v.FormTls->Tls(true);
  // The link takes UTF-8 std::string values, so these are converted back before they are compared.
  QCOMPARE(QString::fromStdString(tls.CaFile), ca);
  QCOMPARE(QString::fromStdString(tls.KeyFile), key);
  QVERIFY(tls.Insecure);
}

void TestSettings::closeReplacesTheKeyOnce() {
  // Every value is saved in one replacement of the key's file, so that a
  // crash part-way cannot leave new counts beside old entries.
  TWindowFixture f;
  const TWindowView v = f.View();
  // Creates the key beforehand, so the folder to be watched exists and the close replaces a file
  // rather than making the first one.
  QVERIFY(UserRegistry::WriteValue(Key, QStringLiteral("AddrCount"), TRegValue{TRegType::Dword, {}, 0}));
  QVERIFY(f.Show());
  v.CBAddr->addItems({"a", "b", "c"});
  v.CBMsg->addItems({"m1", "m2"});
  // Non-blocking, so that the read loop below ends when no event is left instead of waiting for
  // another.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  QVERIFY(watch >= 0);
  // Creations too: between them, renames to the same name are not merged.
  QVERIFY(inotify_add_watch(watch, QFile::encodeName(UserRegistry::StoreFolder()).constData(),
                            IN_MOVED_TO | IN_CREATE) >= 0);
  f.Close();
  int replaced = 0;
  // The events are read in place through a cast pointer, so the buffer needs the alignment of
  // inotify_event.
  alignas(inotify_event) char buffer[64 * 1024];
  // A read can return several events of different lengths. Each is the fixed header plus len bytes
  // of name, so the step must add both; a plain sizeof step would land inside a name.
  for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
    for (char *p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(p)->len)
      if ((reinterpret_cast<inotify_event *>(p)->mask & IN_MOVED_TO) &&
          QFile::decodeName(reinterpret_cast<inotify_event *>(p)->name) ==
              QFileInfo(UserRegistry::KeyFilePath(Key)).fileName())
        ++replaced;
  close(watch);
  // One rename onto the key's file means one replacement. Saving value by value would count many.
  QCOMPARE(replaced, 1);
  QCOMPARE(Stored("AddrCount")->Dword, 3u);
  QCOMPARE(Stored("Addr2")->Text, QStringLiteral("c"));
  QCOMPARE(Stored("Msg1")->Text, QStringLiteral("m2"));
}

// A window that never closes (a crash, a killed process) keeps what was
// typed before its last Start.
void TestSettings::savedWhenAConnectionStarts() {
  // The values are read while the window is still open, so it is Start that must have written
  // them, not Close.
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  v.EUser->setText(QStringLiteral("alice"));
  v.CBTopic->setEditText(QStringLiteral("a/b"));
  v.CBProtocol->setCurrentText(QStringLiteral("5.0"));
  // Nothing listens on the discard port: the attempt fails, the settings stay written.
  f.Start(9);
  QCOMPARE(Stored(QStringLiteral("Addr")).value_or(TRegValue()).Text, QStringLiteral("127.0.0.1"));
  QCOMPARE(Stored(QStringLiteral("Port")).value_or(TRegValue()).Text, QStringLiteral("9"));
  QCOMPARE(Stored(QStringLiteral("User")).value_or(TRegValue()).Text, QStringLiteral("alice"));
  QCOMPARE(Stored(QStringLiteral("Topic")).value_or(TRegValue()).Text, QStringLiteral("a/b"));
  QCOMPARE(Stored(QStringLiteral("Protocol")).value_or(TRegValue()).Text, QStringLiteral("5.0"));
  v.StopBtn->click();
}

// Where no keyring answers (these tests have none), the passwords stay
// scrambled in the file, and the log says so once.
void TestSettings::passwordsStayInTheFileWithoutAKeyring() {
  QTemporaryDir home;
  {
    TWindowFixture f(home.path());
    const TWindowView v = f.View();
    QVERIFY(f.Show());
    QVERIFY(v.CBKeyring->isChecked());
    v.EPswd->setText(QStringLiteral("geheim"));
    v.FormTls->EProxyPswd->setText(QStringLiteral("pr0xy"));
    // Started and stopped twice because each Start saves, and yet the keyring line may appear just
    // once.
    f.Start(9);
    v.StopBtn->click();
    f.Start(9);
    v.StopBtn->click();
    const QStringList lines = v.Log().filter(QStringLiteral("Keyring"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith(QStringLiteral("---- Keyring not available (")) &&
                 lines[0].endsWith(QStringLiteral("): passwords are kept scrambled in the settings file")),
             qPrintable(lines[0]));
    QVERIFY(!lines[0].contains(QStringLiteral("geheim")) && !lines[0].contains(QStringLiteral("pr0xy")));
    f.Close();
  }
  // The first fixture is gone here, so the store's location is set by hand for the direct reads
  // that come before the next fixture.
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  QCOMPARE(UnscrambleText(Stored(QStringLiteral("Pswd")).value_or(TRegValue()).Text), QStringLiteral("geheim"));
  QCOMPARE(UnscrambleText(Stored(QStringLiteral("ProxyPswd")).value_or(TRegValue()).Text), QStringLiteral("pr0xy"));
  QCOMPARE(Stored(QStringLiteral("PswdInKeyring")).value_or(TRegValue()).Dword, 0u);
  TWindowFixture f(home.path());
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  QCOMPARE(v.EPswd->text(), QStringLiteral("geheim"));
  QCOMPARE(v.FormTls->EProxyPswd->text(), QStringLiteral("pr0xy"));
  // Nothing was read from a keyring, so nothing was said.
  QVERIFY(v.Log().filter(QStringLiteral("Keyring")).isEmpty());
}

void TestSettings::proxyAndAlpnRoundTrip() {
  QTemporaryDir home;
  {
    TWindowFixture f(home.path());
    const TWindowView v = f.View();
    QVERIFY(f.Show());
    TFormTls &tls = *v.FormTls;
    // Chosen by the entry's data, the same text that is stored as ProxyType, so the test does not
    // depend on the caption.
    tls.CBProxy->setCurrentIndex(tls.CBProxy->findData(QStringLiteral("HTTP")));
    tls.EProxyHost->setText(QStringLiteral("proxy.local"));
    tls.EProxyPort->setText(QStringLiteral("3128"));
    tls.EProxyUser->setText(QStringLiteral("jörg"));
    tls.EAlpn->setText(QStringLiteral("mqtt,x-amzn-mqtt-ca"));
    v.CBKeyring->setChecked(false);
    f.Close();
  }
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  QCOMPARE(Stored(QStringLiteral("ProxyType")).value_or(TRegValue()).Text, QStringLiteral("HTTP"));
  QCOMPARE(Stored(QStringLiteral("ProxyHost")).value_or(TRegValue()).Text, QStringLiteral("proxy.local"));
  QCOMPARE(Stored(QStringLiteral("TlsAlpn")).value_or(TRegValue()).Text, QStringLiteral("mqtt,x-amzn-mqtt-ca"));
  QCOMPARE(Stored(QStringLiteral("UseKeyring")).value_or(TRegValue()).Dword, 0u);
  TWindowFixture f(home.path());
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  TFormTls &tls = *v.FormTls;
  QCOMPARE(tls.CBProxy->currentData().toString(), QStringLiteral("HTTP"));
  QCOMPARE(tls.EProxyHost->text(), QStringLiteral("proxy.local"));
  QCOMPARE(tls.EProxyPort->text(), QStringLiteral("3128"));
  QCOMPARE(tls.EProxyUser->text(), QStringLiteral("jörg"));
  QCOMPARE(tls.EAlpn->text(), QStringLiteral("mqtt,x-amzn-mqtt-ca"));
  QVERIFY(!v.CBKeyring->isChecked());
}

// Makes the QApplication that widgets need and runs the slots. The moc file is included after it
// because a class with Q_OBJECT defined in a .cpp file needs its generated code in the same unit.
QTEST_MAIN(TestSettings)
#include "WindowSettingsTest.moc"
