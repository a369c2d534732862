/*
 * Looks up a window's controls, log commands and dialogs by object name once, when a TWindowView
 * is constructed, and keeps them as plain pointers. The widgets go through Child and Find, which
 * stay inside the window itself. The actions and dialogs come from Qt's own findChild. A missing
 * item makes the constructor throw, so a view that exists has no null member. It owns nothing, so
 * the window must outlive it.
 */
#include "WindowView.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <stdexcept>

#include "About.h"
#include "LogMemo.h"
#include "TlsFields.h"

namespace {

// The control aName of aParent's own, not of the dialogs it holds (the
// About window has a Label1 and a Memo1 of its own).
template <class T>
T *Find(QWidget &aParent, const QString &aName) {
  // Depth first: each child is tested before its own children are searched. The window passed in
  // is not tested itself.
  for (QObject *child : aParent.children()) {
    auto *widget = qobject_cast<QWidget *>(child);
    if (!widget || widget->isWindow()) continue;
    // Type and name must both match. A widget with the right name but another type does not end
    // the search, which goes on below it.
    if (auto *found = dynamic_cast<T *>(widget); found && found->objectName() == aName) return found;
    if (T *found = Find<T>(*widget, aName)) return found;
  }
  return nullptr;
}

// Turns the null result of Find into an exception that names the missing control, so that a
// renamed control shows up here and not as a crash in a later test step.
template <class T>
T *Child(QWidget &aWindow, const char *aName) {
  T *child = Find<T>(aWindow, QString::fromLatin1(aName));
  if (!child) throw std::logic_error(std::string("the window has no ") + aName);
  return child;
}

}  // namespace

// The member's name is also the object name searched for, so the two must stay equal: renaming a
// member means renaming the control in the window.
#define PELKO_FIND(type, name) name(Child<type>(aWindow, #name))

TWindowView::TWindowView(QWidget &aWindow)
    : PELKO_FIND(QToolButton, StayOnTopBtn),
      PELKO_FIND(QLabel, ClientIDTxt),
      PELKO_FIND(QTabWidget, PageControl1),
      PELKO_FIND(QWidget, TabSheet1),
      PELKO_FIND(QLabel, Label12),
      PELKO_FIND(QComboBox, CBAddr),
      PELKO_FIND(QLabel, Label13),
      PELKO_FIND(QComboBox, CBPort),
      PELKO_FIND(QCheckBox, CBTls),
      PELKO_FIND(QToolButton, TlsBtn),
      PELKO_FIND(QCheckBox, CBWebSocket),
      PELKO_FIND(QLineEdit, EWebSocketPath),
      PELKO_FIND(QComboBox, CBProtocol),
      PELKO_FIND(QWidget, Credentials),
      PELKO_FIND(QLabel, Label5),
      PELKO_FIND(QLabel, Label6),
      PELKO_FIND(QLineEdit, EUser),
      PELKO_FIND(QLineEdit, EPswd),
      PELKO_FIND(QCheckBox, CBKeyring),
      PELKO_FIND(QPushButton, StartBtn),
      PELKO_FIND(QPushButton, StopBtn),
      PELKO_FIND(QLabel, Label2),
      PELKO_FIND(QComboBox, CBTopic),
      PELKO_FIND(QPushButton, SubscribeBtn),
      PELKO_FIND(QPushButton, UnSubscribeBtn),
      PELKO_FIND(TLogMemo, Memo1),
      PELKO_FIND(QPushButton, ClearBtn),
      PELKO_FIND(QLabel, Label1),
      PELKO_FIND(QComboBox, CBMsg),
      PELKO_FIND(QPushButton, PublishBtn),
      PELKO_FIND(QCheckBox, CBRetain),
      PELKO_FIND(QLabel, Label3),
      PELKO_FIND(QPushButton, AboutBtn),
      PELKO_FIND(QPushButton, CloseBtn),
      SaveLogAction(aWindow.findChild<QAction *>(QStringLiteral("SaveLogAction"))),
      TimeStampsAction(aWindow.findChild<QAction *>(QStringLiteral("TimeStampsAction"))),
      FormTls(aWindow.findChild<TFormTls *>(QStringLiteral("FormTls"), Qt::FindDirectChildrenOnly)),
      FormAbout(aWindow.findChild<TFormAbout *>(QStringLiteral("FormAbout"), Qt::FindDirectChildrenOnly)) {
  // findChild answers null for a missing object, so these four need their own check. Find cannot
  // fetch them: it skips whatever is no widget, such as an action, and whatever is a window of its
  // own.
  if (!SaveLogAction || !TimeStampsAction || !FormTls || !FormAbout)
    throw std::logic_error("the window lacks its log commands or dialogs");
}

#undef PELKO_FIND

QStringList TWindowView::Log() const { return Memo1->Lines(); }
