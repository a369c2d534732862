#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "MsgDialog.h"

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
  TFormAbout &About();
  // Shows the main window and waits until it is exposed.
  bool Show();
  // Closes the main window as the user does, which saves the settings.
  void Close();
  // Fills in the Server page for 127.0.0.1:aPort (and aProtocol, when given)
  // and presses Start.
  void Start(quint16 aPort, const QString &aProtocol = QString());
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
