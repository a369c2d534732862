#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <optional>

#include "About.h"
#include "LogMemo.h"
#include "RegistryValues.h"
#include "Scrambler.h"
#include "VersionText.h"
#include "ProductName.h"
#include "TlsFields.h"

namespace {

// The host offered on a first run: a public test broker.
const QString DefaultHost = QStringLiteral("test.mosquitto.org");
const QString DefaultPort = QStringLiteral("1883");
// Stored length of the scrambled password.
constexpr int PasswordLength = 50;
// Most history entries loaded per list; a hand-edited count cannot make the
// window read and list millions of values.
constexpr int MaxHistoryEntries = 100;

// (value name, box) of the four histories, in load and save order.
QList<QPair<QString, QComboBox *>> Histories(TForm1 &w) {
  return {{QStringLiteral("Addr"), w.CBAddr},
          {QStringLiteral("Port"), w.CBPort},
          {QStringLiteral("Topic"), w.CBTopic},
          {QStringLiteral("Msg"), w.CBMsg}};
}

}  // namespace

void TForm1::FormShow(QObject *) {
  QStringList failures;
  auto versionText = [&failures]() -> std::optional<QString> {
    try {
      return GetVersionText();
    } catch (const EVersionError &e) {
      const QString failure = QStringLiteral("Version unknown: ") + QString::fromUtf8(e.what());
      if (!failures.contains(failure)) failures.append(failure);
      return std::nullopt;
    }
  };

  RegName = ProductNameText();
  RegName.remove(QLatin1Char(' '));
  QApplication::setApplicationName(ProductNameText());
  const std::optional<QString> caption = versionText();
  setWindowTitle(caption ? ProductNameText() + QStringLiteral("   ") + *caption : ProductNameText());
  if (FormAbout) {
    FormAbout->ProductName->setText(ProductNameText());
    if (const std::optional<QString> version = versionText()) {
      FormAbout->LVersion->setText(*version);
      FormAbout->LVersion->adjustSize();
    }
  }

  // Top and Left are the place of the window's inside, as Width and Height
  // are its size: known before the window manager frames the window, so that
  // a window closed at a place reopens exactly there and never grows.
  const QRect inside = geometry();
  const int top = ReadRegInteger(RegName, QStringLiteral("Top"), inside.y());
  const int left = ReadRegInteger(RegName, QStringLiteral("Left"), inside.x());
  const int width = ReadRegInteger(RegName, QStringLiteral("Width"), inside.width());
  const int height = ReadRegInteger(RegName, QStringLiteral("Height"), inside.height());
  setGeometry(left, top, width, height);

  StayOnTop = ReadRegBool(RegName, QStringLiteral("StyOnTop"), true);
  if (StayOnTop) StayOnTopBtn->click();

  CBPort->setEditText(ReadRegString(RegName, QStringLiteral("Port"), DefaultPort));
  CBAddr->setEditText(ReadRegString(RegName, QStringLiteral("Addr"), DefaultHost));
  CBTopic->setEditText(ReadRegString(RegName, QStringLiteral("Topic"), QString()));
  CBMsg->setEditText(ReadRegString(RegName, QStringLiteral("Msg"), QString()));
  CBRetain->setChecked(ReadRegBool(RegName, QStringLiteral("RetainMsg"), true));
  EUser->setText(ReadRegString(RegName, QStringLiteral("User"), QString()));

  const QString stored = ReadRegString(RegName, QStringLiteral("Pswd"), QString());
  const QString password = UnscrambleText(stored);
  EPswd->setText(password);
  // A scrambled empty password is exactly the stored length long; anything
  // else that reads back empty is damaged.
  if (password.isEmpty() && !stored.isEmpty() && stored.size() != PasswordLength)
    failures.append(QStringLiteral("Stored password unreadable: the password box is left empty"));

  for (const auto &[name, box] : Histories(*this)) {
    const int count = std::min(ReadRegInteger(RegName, name + QStringLiteral("Count"), 0), MaxHistoryEntries);
    // Filling the list must not change the edit text just loaded.
    const QString text = box->currentText();
    for (int i = 0; i < count; ++i) box->addItem(ReadRegString(RegName, name + QString::number(i), QString()));
    box->setEditText(text);
  }

  // Added later: missing values read as plain TCP at 3.1.
  CBTls->setChecked(ReadRegBool(RegName, QStringLiteral("Tls"), false));
  const int protocol = CBProtocol->findText(ReadRegString(RegName, QStringLiteral("Protocol"), QString()));
  CBProtocol->setCurrentIndex(std::max(protocol, 0));
  FormTls->Load(RegName);
  TimeStampsAction->setChecked(ReadRegBool(RegName, QStringLiteral("TimeStamps"), false));

  for (const QString &failure : std::as_const(failures)) Memo1->AppendLine(failure);
}

void TForm1::FormClose(QObject *) {
  // One write for all: a crash part-way cannot leave a mix of old and new values.
  TRegWriter reg(RegName);
  const QRect inside = geometry();
  reg.WriteInteger(QStringLiteral("Top"), inside.y());
  reg.WriteInteger(QStringLiteral("Left"), inside.x());
  reg.WriteInteger(QStringLiteral("Width"), inside.width());
  reg.WriteInteger(QStringLiteral("Height"), inside.height());
  reg.WriteBool(QStringLiteral("StyOnTop"), StayOnTop);
  reg.WriteString(QStringLiteral("Port"), CBPort->currentText());
  reg.WriteString(QStringLiteral("Addr"), CBAddr->currentText());
  reg.WriteString(QStringLiteral("Topic"), CBTopic->currentText());
  reg.WriteString(QStringLiteral("Msg"), CBMsg->currentText());
  reg.WriteBool(QStringLiteral("RetainMsg"), CBRetain->isChecked());
  reg.WriteString(QStringLiteral("User"), EUser->text());
  reg.WriteString(QStringLiteral("Pswd"), ScrambleText(EPswd->text(), PasswordLength));
  for (const auto &[name, box] : Histories(*this)) {
    reg.WriteInteger(name + QStringLiteral("Count"), box->count());
    for (int i = 0; i < box->count(); ++i) reg.WriteString(name + QString::number(i), box->itemText(i));
  }
  reg.WriteBool(QStringLiteral("Tls"), CBTls->isChecked());
  reg.WriteString(QStringLiteral("Protocol"), CBProtocol->currentText());
  FormTls->Save(reg);
  reg.WriteBool(QStringLiteral("TimeStamps"), TimeStampsAction->isChecked());
  reg.Commit();
}
