#include "MyFunctions.h"

#include <QPointer>
#include <QWidget>

namespace {
QPointer<QWidget> gMainWindow;
TMsgDialogHook gHook;
}  // namespace

void SetAppMainWindow(QWidget* MainWindow) { gMainWindow = MainWindow; }

TMsgDialogHook SetMsgDialogHook(TMsgDialogHook Hook) {
  std::swap(gHook, Hook);
  return Hook;
}

void BringAppToForeground() {}

int32_t ShowMsgDialog(const QString& Msg, const QString& Title, TMsgDlgType DlgType,
                      TMsgDlgButtons Buttons) {
  Q_UNUSED(Msg);
  Q_UNUSED(Title);
  Q_UNUSED(DlgType);
  Q_UNUSED(Buttons);
  return mrCancel;
}

void ShowPlainMessage(const QString& Msg) { Q_UNUSED(Msg); }
