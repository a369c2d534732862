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
#include "MyFunctions.h"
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
  const QRect inside = geometry();
  WriteRegInteger(RegName, QStringLiteral("Top"), inside.y());
  WriteRegInteger(RegName, QStringLiteral("Left"), inside.x());
  WriteRegInteger(RegName, QStringLiteral("Width"), inside.width());
  WriteRegInteger(RegName, QStringLiteral("Height"), inside.height());
  WriteRegBool(RegName, QStringLiteral("StyOnTop"), StayOnTop);
  WriteRegString(RegName, QStringLiteral("Port"), CBPort->currentText());
  WriteRegString(RegName, QStringLiteral("Addr"), CBAddr->currentText());
  WriteRegString(RegName, QStringLiteral("Topic"), CBTopic->currentText());
  WriteRegString(RegName, QStringLiteral("Msg"), CBMsg->currentText());
  WriteRegBool(RegName, QStringLiteral("RetainMsg"), CBRetain->isChecked());
  WriteRegString(RegName, QStringLiteral("User"), EUser->text());
  WriteRegString(RegName, QStringLiteral("Pswd"), ScrambleText(EPswd->text(), PasswordLength));
  for (const auto &[name, box] : Histories(*this)) {
    WriteRegInteger(RegName, name + QStringLiteral("Count"), box->count());
    for (int i = 0; i < box->count(); ++i) WriteRegString(RegName, name + QString::number(i), box->itemText(i));
  }
  WriteRegBool(RegName, QStringLiteral("Tls"), CBTls->isChecked());
  WriteRegString(RegName, QStringLiteral("Protocol"), CBProtocol->currentText());
  FormTls->Save(RegName);
  WriteRegBool(RegName, QStringLiteral("TimeStamps"), TimeStampsAction->isChecked());
}
