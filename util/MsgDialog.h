// Message boxes: modal, above the mouse cursor and above every other window.
#pragma once

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QDialog;
class QWidget;

enum TMsgDlgType : int32_t {
  mtWarning = 0,
  mtError = 1,
  mtInformation = 2,
  mtConfirmation = 3,
  mtCustom = 4,
};

// Button set, one bit per button, in the order the buttons are shown.
using TMsgDlgButtons = uint32_t;
enum TMsgDlgBtn : uint32_t {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
  mbAll = 1u << 7,
  mbNoToAll = 1u << 8,
  mbYesToAll = 1u << 9,
  mbHelp = 1u << 10,
  mbClose = 1u << 11,
};

// Modal results of the dialog's buttons; mrCancel also when it is closed
// through its title bar or with Escape.
enum TModalResult : int32_t {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrClose = 8,
  mrHelp = 9,
  mrTryAgain = 10,
  mrContinue = 11,
  mrAll = 12,
  mrNoToAll = 13,
  mrYesToAll = 14,
};

// The window whose stay-on-top mode a message box lifts while it is open and
// which BringAppToForeground raises. When none is set, the active window (or
// else the first visible top-level widget that is not a dialog) is used.
void SetAppMainWindow(QWidget *MainWindow);

// Raises the application's main window and gives it the input focus.
void BringAppToForeground();

// Shows a modal message box above the mouse cursor, kept above every other
// window, and returns the modal result of the button pressed.
int32_t ShowMsgDialog(const QString &Msg, const QString &Title, TMsgDlgType DlgType, TMsgDlgButtons Buttons);

// Everything a message box is about to show, handed to the dialog hook.
struct TMsgDialogView {
  QDialog *Dialog = nullptr;  // built and placed; valid only during the hook call
  QString Text;
  QString Title;
  TMsgDlgType DlgType = mtCustom;
  QStringList Captions;       // button captions, in order
  QList<int32_t> Results;     // modal result of each button
  int DefaultIndex = -1;      // index of the default button, -1 none
  QPoint Pos;                 // top-left of the dialog
  QSize Size;                 // outer size of the dialog
  bool DialogOnTop = false;   // dialog in stay-on-top mode
  bool MainWasOnTop = false;  // main window's mode before the dialog
  QString Sound;              // "SystemAsterisk", "AppGPFault" or empty
};

// When set, message boxes call the hook instead of running modally; its
// result is the modal result. Returns the previous hook. Tests use it so
// that nothing waits for a person.
using TMsgDialogHook = std::function<int32_t(const TMsgDialogView &View)>;
TMsgDialogHook SetMsgDialogHook(TMsgDialogHook Hook);

// Shows Msg in a plain box with an OK button, titled with the application
// name (used by ScrambleText). Without a QApplication it goes to stderr.
void ShowPlainMessage(const QString &Msg);
