#include "LogCommands.h"

#include <QAction>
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

  aLog->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(aLog, &QWidget::customContextMenuRequested, this, &TLogCommands::LogContextMenu);
}

void TLogCommands::LogContextMenu(const QPoint &aPos) {
  QMenu *menu = FLog->createStandardContextMenu(aPos);
  menu->setObjectName(QStringLiteral("LogMenu"));
  menu->addSeparator();
  menu->addAction(SaveLogAction);
  menu->addAction(TimeStampsAction);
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
