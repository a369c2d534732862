#pragma once

#include <QObject>
#include <QString>

class QAction;
class QPoint;
class QWidget;
class TLogMemo;

// The log's own commands on its context menu, after the edit box's entries
// (Copy among them): Save Log, also Ctrl+S anywhere in the window, and the
// time-stamps switch.
class TLogCommands : public QObject {
public:
  // aWindow holds aLog, owns the commands and takes the Save shortcut.
  TLogCommands(TLogMemo *aLog, QWidget *aWindow);

  QAction *SaveLogAction;
  QAction *TimeStampsAction;

  // Saves what the log shows to a file the user chooses; a failure is shown
  // in a message box.
  void SaveLogClick();
  void LogContextMenu(const QPoint &aPos);

private:
  TLogMemo *FLog;
  QWidget *FWindow;
  // The file the log was last saved to.
  QString FLogFile;
};
