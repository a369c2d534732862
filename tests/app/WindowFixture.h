#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "MsgDialog.h"
#include "WindowView.h"

class TForm1;
class TFormAbout;

// One main window with its About window, as the program creates them, with
// its own settings folder (or configHome, to see what an earlier window
// saved); message boxes are recorded instead of shown. Outside the private
// session of tests/app/with-keyring.sh there is no keyring.
class TWindowFixture {
public:
  explicit TWindowFixture(const QString &configHome = QString());
  ~TWindowFixture();

  TForm1 &Form() { return *FForm; }
  // The window's controls, dialogs and log.
  TWindowView View();
  TFormAbout &About();
  // Shows the main window and waits until it is exposed.
  bool Show();
  // Closes the main window as the user does, which saves the settings.
  void Close();
  // Fills in the Server page for 127.0.0.1:aPort (and aProtocol, when given)
  // and presses Start.
  void Start(quint16 aPort, const QString &aProtocol = QString());
  // Waits up to aTimeoutMs until the log shows "Client is online" once more
  // than it did when aSince lines were counted.
  bool WaitOnline(int aTimeoutMs = 10000, qsizetype aSince = 0);
  // The number of "Client is online" lines in the log.
  qsizetype OnlineLines();
  QString ConfigHome() const { return FConfigHomePath; }

  // Message boxes shown so far.
  QList<TMsgDialogView> Dialogs;

private:
  QTemporaryDir FConfigHome;
  QString FConfigHomePath;
  QByteArray FOldConfigHome;
  TMsgDialogHook FOldHook;
  std::unique_ptr<TForm1> FForm;
};
