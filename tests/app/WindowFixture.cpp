#include "WindowFixture.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "LogMemo.h"
#include "Unit1.h"

TWindowFixture::TWindowFixture(const QString &configHome)
    : FConfigHomePath(configHome.isEmpty() ? FConfigHome.path() : configHome),
      FOldConfigHome(qgetenv("XDG_CONFIG_HOME")) {
  qputenv("XDG_CONFIG_HOME", FConfigHomePath.toUtf8());
  // No test reaches the user's own keyring: only the private session of
  // tests/app/with-keyring.sh has one; elsewhere the session bus is nowhere.
  if (qEnvironmentVariableIsEmpty("PELKO_TEST_KEYRING"))
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelko-tests-have-no-session-bus");
  FOldHook = SetMsgDialogHook([this](const TMsgDialogView &view) {
    Dialogs.append(view);
    return int32_t(mrOk);
  });
  FForm = std::make_unique<TForm1>();
  SetAppMainWindow(FForm.get());
}

TWindowFixture::~TWindowFixture() {
  SetAppMainWindow(nullptr);
  FForm.reset();
  SetMsgDialogHook(FOldHook);
  qputenv("XDG_CONFIG_HOME", FOldConfigHome);
}

bool TWindowFixture::Show() {
  FForm->show();
  return QTest::qWaitForWindowExposed(FForm.get());
}

TFormAbout &TWindowFixture::About() { return *View().FormAbout; }

void TWindowFixture::Close() { FForm->close(); }

void TWindowFixture::Start(quint16 aPort, const QString &aProtocol) {
  const TWindowView v = View();
  v.CBAddr->setEditText(QStringLiteral("127.0.0.1"));
  v.CBPort->setEditText(QString::number(aPort));
  if (!aProtocol.isEmpty()) v.CBProtocol->setCurrentText(aProtocol);
  v.StartBtn->click();
}

qsizetype TWindowFixture::OnlineLines() { return View().Log().count(QStringLiteral("Client is online")); }

bool TWindowFixture::WaitOnline(int aTimeoutMs, qsizetype aSince) {
  return QTest::qWaitFor([&] { return OnlineLines() > aSince; }, aTimeoutMs);
}

TWindowView TWindowFixture::View() { return TWindowView(*FForm); }
