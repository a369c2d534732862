// The log's own commands: copy, save to a file, time stamps.
#include <QAction>
#include <QFileDialog>
#include <QMenu>

#include "LogExport.h"
#include "LogMemo.h"
#include "MsgDialog.h"
#include "ProductName.h"
#include "Unit1.h"

void TForm1::CreateLogActions() {
  SaveLogAction = new QAction(QStringLiteral("Save Log\u2026"), this);
  SaveLogAction->setObjectName(QStringLiteral("SaveLogAction"));
  SaveLogAction->setShortcut(QKeySequence::Save);
  SaveLogAction->setShortcutContext(Qt::WindowShortcut);
  connect(SaveLogAction, &QAction::triggered, this, &TForm1::SaveLogClick);
  addAction(SaveLogAction);

  TimeStampsAction = new QAction(QStringLiteral("Time Stamps"), this);
  TimeStampsAction->setObjectName(QStringLiteral("TimeStampsAction"));
  TimeStampsAction->setCheckable(true);
  connect(TimeStampsAction, &QAction::toggled, Memo1, &TLogMemo::SetTimeStamps);

  Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Memo1, &QWidget::customContextMenuRequested, this, &TForm1::LogContextMenu);
}

void TForm1::LogContextMenu(const QPoint &aPos) {
  // The edit box's own entries (Copy among them), then the log's.
  QMenu *menu = Memo1->createStandardContextMenu(aPos);
  menu->setObjectName(QStringLiteral("LogMenu"));
  menu->addSeparator();
  menu->addAction(SaveLogAction);
  menu->addAction(TimeStampsAction);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(Memo1->viewport()->mapToGlobal(aPos));
}

void TForm1::SaveLogClick() {
  // What the log shows when the user asks, not what arrives meanwhile.
  const QStringList lines = Memo1->Lines();
  QFileDialog dialog(this, QStringLiteral("Save Log"));
  dialog.setObjectName(QStringLiteral("SaveLogDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)")});
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  if (!FLogFile.isEmpty()) dialog.selectFile(FLogFile);
  // As for About: a pinned window would cover the dialog.
  SetOnTop(false);
  const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  if (StayOnTop) SetOnTop(true);
  if (!chosen) return;
  FLogFile = dialog.selectedFiles().first();
  QString error;
  if (!SaveLogFile(FLogFile, lines, error))
    ShowMsgDialog(QStringLiteral("The log could not be saved to \"%1\":\n%2").arg(FLogFile, error), ProductNameText(),
                  mtError, mbOK);
}
