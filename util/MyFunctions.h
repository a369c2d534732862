// Free routines the window uses: registry values, version text, stored-text
// scrambling, input histories and message boxes.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <stdexcept>

class QComboBox;
class QDialog;
class QWidget;

// --- Registry values -------------------------------------------------------
// Every call opens the key "Software\" + Name of the current user's store,
// reads or writes one value and closes it again. Writers return false when
// the value could not be written; readers never fail and give Default.

bool WriteRegString(const QString &Name, const QString &ValueName, const QString &Value);
bool WriteRegInteger(const QString &Name, const QString &ValueName, int32_t Value);
bool WriteRegBool(const QString &Name, const QString &ValueName, bool Value);

// Values written together: Commit stores all of them in one replacement of
// the key, so that the key never holds some of them without the others.
class TRegWriter {
public:
  explicit TRegWriter(const QString &Name) : FName(Name) {}
  void WriteString(const QString &ValueName, const QString &Value);
  void WriteInteger(const QString &ValueName, int32_t Value);
  void WriteBool(const QString &ValueName, bool Value);
  // True when every value was written; on false the key stays as it was.
  bool Commit();

private:
  struct TValue {
    QString Name;
    bool Text;
    QString String;
    int32_t Integer;
  };
  QString FName;
  QList<TValue> FValues;
};

QString ReadRegString(const QString &Name, const QString &ValueName, const QString &Default);
int32_t ReadRegInteger(const QString &Name, const QString &ValueName, int32_t Default);
bool ReadRegBool(const QString &Name, const QString &ValueName, bool Default);

// --- Version text ----------------------------------------------------------

// Raised by GetVersionText when the running executable carries no readable
// version record; what() says why.
class EVersionError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// "v1.0 R7 Build 12" from the file version 1.0.7.12.
QString FormatVersionText(uint16_t Major, uint16_t Minor, uint16_t Release, uint16_t Build);

// The file version of the running executable as "v%d.%d R%d Build %d".
// Throws EVersionError when the executable has no version record.
QString GetVersionText();

// --- Stored-text scrambling ------------------------------------------------

// Scrambles Text into a value of Len characters (longer when the text does
// not fit). Len is at most 999; larger lengths show a message and are
// treated as 999.
QString ScrambleText(const QString &Text, int32_t Len);

// Turns a value made by ScrambleText back into its text. Anything else gives
// the empty text.
QString UnscrambleText(const QString &Text);

// --- Input history lists ---------------------------------------------------

// Puts the box's edit text at the top of its item list unless the list holds
// it already (case-insensitive), then drops the entry at position Limit.
void AddToHistory(QComboBox *Box, int32_t Limit);

// --- Message boxes ---------------------------------------------------------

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
