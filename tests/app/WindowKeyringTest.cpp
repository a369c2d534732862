// The passwords in the desktop's keyring: run by tests/app/with-keyring.sh in
// a private D-Bus session with a gnome-keyring of its own, unlocked.
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "Keyring.h"
#include "LogMemo.h"
#include "PasswordStore.h"
#include "ProductName.h"
#include "RegistryValues.h"
#include "Scrambler.h"
#include "TlsFields.h"
#include "Unit1.h"
#include "UserRegistry.h"
#include "WindowFixture.h"

namespace {

const QString Key = QStringLiteral("Software\\PelkoMQTTClient");

QString StoredText(const QString &aName) {
  const std::optional<TRegValue> value = UserRegistry::ReadValue(Key, aName);
  return value ? value->Text : QStringLiteral("<missing>");
}

bool StoredBool(const QString &aName) {
  const std::optional<TRegValue> value = UserRegistry::ReadValue(Key, aName);
  return value && value->Dword != 0;
}

Keyring::TResult InKeyring(const QString &aKey, QString &aSecret) {
  QString error;
  return Keyring::Read(ProductNameText(), aKey, aSecret, error);
}

QStringList KeyringLines(TForm1 &w) { return TWindowView(w).Log().filter(QStringLiteral("Keyring")); }

}  // namespace

class TestKeyring : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void passwordsLiveInTheKeyring();
  void olderSettingsMoveIntoTheKeyring();
};

void TestKeyring::initTestCase() {
  if (qEnvironmentVariableIsEmpty("PELKO_TEST_KEYRING"))
    QSKIP("needs the private keyring of tests/app/with-keyring.sh");
}

void TestKeyring::passwordsLiveInTheKeyring() {
  QTemporaryDir home;
  {
    TWindowFixture f(home.path());
    TForm1 &w = f.Form();
    const TWindowView v = f.View();
    QVERIFY(f.Show());
    // On by default where a keyring answers.
    QVERIFY(v.CBKeyring->isChecked());
    v.EUser->setText(QStringLiteral("alice"));
    v.EPswd->setText(QStringLiteral("br0ker s3cret"));
    v.FormTls->EProxyPswd->setText(QStringLiteral("pr0xy s3cret"));
    f.Close();
    QVERIFY2(KeyringLines(w).isEmpty(), qPrintable(KeyringLines(w).join(QLatin1Char('\n'))));
  }
  // The file holds no password at all, not even scrambled.
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  QCOMPARE(StoredText(QStringLiteral("Pswd")), QString());
  QCOMPARE(StoredText(QStringLiteral("ProxyPswd")), QString());
  QVERIFY(StoredBool(QStringLiteral("PswdInKeyring")));
  QVERIFY(StoredBool(QStringLiteral("ProxyPswdInKeyring")));
  QString secret;
  QCOMPARE(InKeyring(TPasswordStore::BrokerKey, secret), Keyring::TResult::Ok);
  QCOMPARE(secret, QStringLiteral("br0ker s3cret"));
  QCOMPARE(InKeyring(TPasswordStore::ProxyKey, secret), Keyring::TResult::Ok);
  QCOMPARE(secret, QStringLiteral("pr0xy s3cret"));

  {
    // The next window finds them there, and switching the keyring off
    // moves them back into the file.
    TWindowFixture f(home.path());
    TForm1 &w = f.Form();
    const TWindowView v = f.View();
    QVERIFY(f.Show());
    QCOMPARE(v.EPswd->text(), QStringLiteral("br0ker s3cret"));
    QCOMPARE(v.FormTls->EProxyPswd->text(), QStringLiteral("pr0xy s3cret"));
    v.CBKeyring->setChecked(false);
    f.Close();
    QVERIFY(KeyringLines(w).isEmpty());
  }
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  QCOMPARE(UnscrambleText(StoredText(QStringLiteral("Pswd"))), QStringLiteral("br0ker s3cret"));
  QCOMPARE(UnscrambleText(StoredText(QStringLiteral("ProxyPswd"))), QStringLiteral("pr0xy s3cret"));
  QVERIFY(!StoredBool(QStringLiteral("PswdInKeyring")));
  QCOMPARE(InKeyring(TPasswordStore::BrokerKey, secret), Keyring::TResult::NotFound);
  QCOMPARE(InKeyring(TPasswordStore::ProxyKey, secret), Keyring::TResult::NotFound);

  TWindowFixture f(home.path());
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  QVERIFY(!v.CBKeyring->isChecked());
  QCOMPARE(v.EPswd->text(), QStringLiteral("br0ker s3cret"));
}

// A settings file of a window before the keyring: its scrambled password
// loads, and the next save moves it into the keyring.
void TestKeyring::olderSettingsMoveIntoTheKeyring() {
  QTemporaryDir home;
  const QByteArray old = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  TRegWriter reg(QStringLiteral("PelkoMQTTClient"));
  reg.WriteString(QStringLiteral("User"), QStringLiteral("bob"));
  reg.WriteString(QStringLiteral("Pswd"), ScrambleText(QStringLiteral("old s3cret"), 50));
  QVERIFY(reg.Commit());
  qputenv("XDG_CONFIG_HOME", old);
  {
    TWindowFixture f(home.path());
    TForm1 &w = f.Form();
    const TWindowView v = f.View();
    QVERIFY(f.Show());
    QCOMPARE(v.EPswd->text(), QStringLiteral("old s3cret"));
    v.StartBtn->click();
    QVERIFY(KeyringLines(w).isEmpty());
    // Written at Start already.
    QCOMPARE(qgetenv("XDG_CONFIG_HOME"), home.path().toUtf8());
    QVERIFY(StoredBool(QStringLiteral("PswdInKeyring")));
    QCOMPARE(StoredText(QStringLiteral("Pswd")), QString());
    v.StopBtn->click();
    f.Close();
  }
  QString secret;
  QCOMPARE(InKeyring(TPasswordStore::BrokerKey, secret), Keyring::TResult::Ok);
  QCOMPARE(secret, QStringLiteral("old s3cret"));
}

QTEST_MAIN(TestKeyring)
#include "WindowKeyringTest.moc"
