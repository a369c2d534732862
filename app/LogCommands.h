#pragma once

#include <QObject>
#include <QString>

#include "MessageRecorder.h"

class QAction;
class QPoint;
class QWidget;
class TLogMemo;

// The log's own commands on its context menu, after the edit box's entries
// (Copy among them): Save Log, also Ctrl+S anywhere in the window, and the
// time-stamps switch, and Record to File (checked while recording).
class TLogCommands : public QObject {
public:
  // aWindow holds aLog, owns the commands and takes the Save shortcut.
  TLogCommands(TLogMemo *aLog, QWidget *aWindow);

  QAction *SaveLogAction;
  QAction *TimeStampsAction;
  QAction *RecordAction;

  // Saves what the log shows to a file the user chooses; a failure is shown
  // in a message box.
  void SaveLogClick();
  void LogContextMenu(const QPoint &aPos);
  // Starts recording to a file the user chooses, or stops recording.
  void RecordClick();
  // Starts recording to aFileName (appending), as after the file dialog;
  // false, said in the log, when it cannot be opened.
  bool StartRecording(const QString &aFileName);
  // Records an arriving message while recording; a failed write stops the
  // recording with one line in the log.
  void RecordMessage(const TRecordMessage &aMessage);

private:
  TLogMemo *FLog;
  QWidget *FWindow;
  // The file the log was last saved to.
  QString FLogFile;
  TMessageRecorder FRecorder;
  QString FRecordFile;  // the last one chosen
  void StopRecording(const QString &aWhy);
};
