#include "LogCommands.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QMenu>

#include "LogExport.h"
#include "LogMemo.h"
#include "MsgDialog.h"
#include "ProductName.h"
#include "StayOnTop.h"

TLogCommands::TLogCommands(TLogMemo *aLog, QWidget *aWindow) : QObject(aWindow), FLog(aLog), FWindow(aWindow) {
  SaveLogAction = new QAction(QStringLiteral("Save Log\u2026"), aWindow);
  SaveLogAction->setObjectName(QStringLiteral("SaveLogAction"));
  SaveLogAction->setShortcut(QKeySequence::Save);
  SaveLogAction->setShortcutContext(Qt::WindowShortcut);
  connect(SaveLogAction, &QAction::triggered, this, &TLogCommands::SaveLogClick);
  aWindow->addAction(SaveLogAction);

  TimeStampsAction = new QAction(QStringLiteral("Time Stamps"), aWindow);
  TimeStampsAction->setObjectName(QStringLiteral("TimeStampsAction"));
  TimeStampsAction->setCheckable(true);
  connect(TimeStampsAction, &QAction::toggled, aLog, &TLogMemo::SetTimeStamps);

  RecordAction = new QAction(QStringLiteral("Record to File\u2026"), aWindow);
  RecordAction->setObjectName(QStringLiteral("RecordAction"));
  RecordAction->setCheckable(true);
  connect(RecordAction, &QAction::triggered, this, &TLogCommands::RecordClick);

  aLog->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(aLog, &QWidget::customContextMenuRequested, this, &TLogCommands::LogContextMenu);
}

void TLogCommands::LogContextMenu(const QPoint &aPos) {
  QMenu *menu = FLog->createStandardContextMenu(aPos);
  menu->setObjectName(QStringLiteral("LogMenu"));
  menu->addSeparator();
  menu->addAction(SaveLogAction);
  menu->addAction(TimeStampsAction);
  menu->addAction(RecordAction);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(FLog->viewport()->mapToGlobal(aPos));
}

void TLogCommands::SaveLogClick() {
  // What the log shows when the user asks, not what arrives meanwhile.
  const QStringList lines = FLog->Lines();
  QFileDialog dialog(FWindow, QStringLiteral("Save Log"));
  dialog.setObjectName(QStringLiteral("SaveLogDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)")});
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  if (!FLogFile.isEmpty()) dialog.selectFile(FLogFile);
  bool chosen = false;
  {
    const TUnpinned unpinned(FWindow);
    chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  }
  if (!chosen) return;
  FLogFile = dialog.selectedFiles().first();
  QString error;
  if (!SaveLogFile(FLogFile, lines, error))
    ShowMsgDialog(QStringLiteral("The log could not be saved to \"%1\":\n%2").arg(FLogFile, error), ProductNameText(),
                  mtError, mbOK);
}

void TLogCommands::RecordClick() {
  if (FRecorder.Recording()) {
    StopRecording(QString());
    return;
  }
  RecordAction->setChecked(false);
  QFileDialog dialog(FWindow, QStringLiteral("Record to File"));
  dialog.setObjectName(QStringLiteral("RecordDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Recording appends: an existing file is not replaced.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setNameFilters({QStringLiteral("JSON lines (*.jsonl)"), QStringLiteral("All files (*)")});
  dialog.setDefaultSuffix(QStringLiteral("jsonl"));
  if (!FRecordFile.isEmpty()) dialog.selectFile(FRecordFile);
  bool chosen = false;
  {
    const TUnpinned unpinned(FWindow);
    chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  }
  if (!chosen) return;
  StartRecording(dialog.selectedFiles().first());
}

bool TLogCommands::StartRecording(const QString &aFileName) {
  FRecorder.Stop();
  FRecordFile = aFileName;
  std::string error;
  if (!FRecorder.Start(QFile::encodeName(FRecordFile).toStdString(), error)) {
    RecordAction->setChecked(false);
    FLog->AppendLine(
        QStringLiteral("---- Cannot record to \"%1\": %2").arg(FRecordFile, QString::fromStdString(error)));
    return false;
  }
  RecordAction->setChecked(true);
  FLog->AppendLine(QStringLiteral("---- Recording arriving messages to \"%1\"").arg(FRecordFile));
  return true;
}

void TLogCommands::RecordMessage(const TRecordMessage &aMessage) {
  if (FRecorder.Recording() && !FRecorder.Record(aMessage)) StopRecording(QString::fromStdString(FRecorder.Error()));
}

void TLogCommands::StopRecording(const QString &aWhy) {
  FRecorder.Stop();
  RecordAction->setChecked(false);
  const QString count =
      FRecorder.Count() == 1 ? QStringLiteral("1 message") : QStringLiteral("%1 messages").arg(FRecorder.Count());
  if (aWhy.isEmpty())
    FLog->AppendLine(QStringLiteral("---- Recording stopped: %1 written to \"%2\"").arg(count, FRecordFile));
  else
    FLog->AppendLine(QStringLiteral("---- Recording stopped: cannot write \"%1\": %2; %3 written before")
                         .arg(FRecordFile, aWhy, count));
}
