#include "MsgDialog.h"

#include "MsgDialogPlacement.h"
#include "StayOnTop.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>
#include <memory>

namespace {

// Room the window manager's title bar takes beside the title.
constexpr int TitleBarExtra = 110;

QPointer<QWidget> gMainWindow;
TMsgDialogHook gHook;

struct ButtonKind {
  TMsgDlgBtn Bit;
  const char *Caption;  // the platform's caption, translated like Qt's own
  TModalResult Result;
};

// In the order the buttons are shown.
const ButtonKind ButtonKinds[] = {
    {mbYes, "&Yes", mrYes},
    {mbNo, "&No", mrNo},
    {mbOK, "OK", mrOk},
    {mbCancel, "Cancel", mrCancel},
    {mbAbort, "Abort", mrAbort},
    {mbRetry, "Retry", mrRetry},
    {mbIgnore, "Ignore", mrIgnore},
    {mbAll, "&All", mrAll},
    {mbNoToAll, "N&o to All", mrNoToAll},
    {mbYesToAll, "Yes to &All", mrYesToAll},
    {mbHelp, "Help", mrHelp},
    {mbClose, "Close", mrClose},
};

QApplication *App() { return qobject_cast<QApplication *>(QCoreApplication::instance()); }

QWidget *MainWindow() {
  if (gMainWindow) return gMainWindow;
  if (!App()) return nullptr;
  QWidget *active = QApplication::activeWindow();
  if (active && !qobject_cast<QDialog *>(active)) return active;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->isVisible() && !qobject_cast<QDialog *>(w) && w->isWindow()) return w;
  return nullptr;
}

// Buttons, results and default button of a button set, without widgets.
TMsgDialogView Describe(const QString &Msg, const QString &Title, TMsgDlgType DlgType, TMsgDlgButtons Buttons) {
  TMsgDialogView view;
  view.Text = Msg;
  view.Title = Title;
  view.DlgType = DlgType;
  int ok = -1, yes = -1, retry = -1;
  for (const ButtonKind &b : ButtonKinds) {
    if (!(Buttons & b.Bit)) continue;
    if (b.Bit == mbOK) ok = static_cast<int>(view.Captions.size());
    if (b.Bit == mbYes) yes = static_cast<int>(view.Captions.size());
    if (b.Bit == mbRetry) retry = static_cast<int>(view.Captions.size());
    view.Captions << QCoreApplication::translate("QPlatformTheme", b.Caption);
    view.Results << b.Result;
  }
  view.DefaultIndex = ok >= 0 ? ok : yes >= 0 ? yes : retry;
  if (DlgType == mtWarning) view.Sound = QStringLiteral("SystemAsterisk");
  if (DlgType == mtError) view.Sound = QStringLiteral("AppGPFault");
  return view;
}

QStyle::StandardPixmap IconOf(TMsgDlgType type, bool &has) {
  has = true;
  switch (type) {
    case mtWarning: return QStyle::SP_MessageBoxWarning;
    case mtError: return QStyle::SP_MessageBoxCritical;
    case mtInformation: return QStyle::SP_MessageBoxInformation;
    case mtConfirmation: return QStyle::SP_MessageBoxQuestion;
    case mtCustom: break;
  }
  has = false;
  return QStyle::SP_MessageBoxInformation;
}

// The dialog: icon and text above a row of buttons in the given order. Each
// button ends the dialog with its modal result; Escape and the title bar end
// it with QDialog::Rejected.
std::unique_ptr<QDialog> Build(const TMsgDialogView &view, QList<QPushButton *> &buttons) {
  auto dialog = std::make_unique<QDialog>();
  dialog->setWindowTitle(view.Title);
  auto *top = new QHBoxLayout;
  bool hasIcon = false;
  const QStyle::StandardPixmap icon = IconOf(view.DlgType, hasIcon);
  if (hasIcon) {
    auto *iconLabel = new QLabel;
    const int size = dialog->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, dialog.get());
    iconLabel->setPixmap(dialog->style()->standardIcon(icon, nullptr, dialog.get()).pixmap(size, size));
    iconLabel->setAlignment(Qt::AlignTop);
    top->addWidget(iconLabel);
  }
  auto *text = new QLabel(view.Text);
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  top->addWidget(text, 1);

  auto *row = new QHBoxLayout;
  row->addStretch(1);
  QDialog *d = dialog.get();
  for (int i = 0; i < view.Captions.size(); ++i) {
    auto *b = new QPushButton(view.Captions[i]);
    b->setAutoDefault(false);
    const int result = view.Results[i];
    QObject::connect(b, &QPushButton::clicked, d, [d, result] { d->done(result); });
    row->addWidget(b);
    buttons << b;
  }
  row->addStretch(1);
  if (view.DefaultIndex >= 0) {
    buttons[view.DefaultIndex]->setDefault(true);
    buttons[view.DefaultIndex]->setFocus();
  }

  auto *all = new QVBoxLayout(d);
  all->addLayout(top);
  all->addLayout(row);
  all->setSizeConstraint(QLayout::SetFixedSize);
  // Wide enough for the title beside the title bar's icon and buttons.
  all->addStrut(dialog->fontMetrics().horizontalAdvance(view.Title) + TitleBarExtra);
  return dialog;
}

// The hook runs from a copy: it may replace itself while it runs.
int32_t CallHook(const TMsgDialogView &view) {
  const TMsgDialogHook hook = gHook;
  return hook(view);
}

int32_t Run(QDialog &dialog, const TMsgDialogView &view) {
  const int result = gHook ? CallHook(view) : dialog.exec();
  return result == QDialog::Rejected ? mrCancel : result;
}

int32_t WithoutWindows(const TMsgDialogView &view) {
  if (gHook) return CallHook(view);
  std::fprintf(stderr, "%s: %s\n", qUtf8Printable(view.Title), qUtf8Printable(view.Text));
  return mrCancel;
}

}  // namespace

void SetAppMainWindow(QWidget *MainWindow) { gMainWindow = MainWindow; }

TMsgDialogHook SetMsgDialogHook(TMsgDialogHook Hook) {
  std::swap(gHook, Hook);
  return Hook;
}

void BringAppToForeground() {
  QWidget *w = MainWindow();
  if (!w || !w->isVisible()) return;
  w->raise();
  w->activateWindow();
}

int32_t ShowMsgDialog(const QString &Msg, const QString &Title, TMsgDlgType DlgType, TMsgDlgButtons Buttons) {
  TMsgDialogView view = Describe(Msg, Title, DlgType, Buttons);
  if (!App()) return WithoutWindows(view);
  BringAppToForeground();

  QScreen *primary = QGuiApplication::primaryScreen();
  QList<int> widths;
  for (const QScreen *s : QGuiApplication::screens()) widths << s->geometry().width();
  const int usableWidth = UsableDesktopWidth(primary ? primary->geometry().width() : 0, widths);

  QList<QPushButton *> buttons;
  std::unique_ptr<QDialog> dialog = Build(view, buttons);
  dialog->adjustSize();
  // Created centred on the primary screen; the monitor it stands on there
  // gives the height that limits the placement.
  int monitorHeight = 0;
  if (primary) {
    QRect r(QPoint(0, 0), dialog->frameGeometry().size());
    r.moveCenter(primary->geometry().center());
    dialog->move(r.topLeft());
    const QScreen *on = QGuiApplication::screenAt(r.center());
    monitorHeight = (on ? on : primary)->geometry().height();
  }

  // The main window may be closed while the box is open.
  const QPointer<QWidget> main = MainWindow();
  view.MainWasOnTop = main && IsStayOnTopMode(main);
  if (main) SetStayOnTopMode(main, false);
  dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  view.DialogOnTop = true;

  view.Captions.clear();
  for (QPushButton *b : buttons) {
    b->setText(EnglishButtonCaption(b->text()));
    view.Captions << b->text();
  }

  view.Size = dialog->frameGeometry().size();
  view.Pos = PlaceMsgDialog(QCursor::pos(), view.Size, usableWidth, monitorHeight);
  dialog->move(view.Pos);
  view.Dialog = dialog.get();

  if (!view.Sound.isEmpty()) QApplication::beep();  // no named sounds here: the system's beep

  const int32_t result = Run(*dialog, view);
  dialog->setWindowFlag(Qt::WindowStaysOnTopHint, false);
  if (view.MainWasOnTop && main) SetStayOnTopMode(main, true);
  return result;
}

void ShowPlainMessage(const QString &Msg) {
  const QString title = QGuiApplication::applicationDisplayName();
  TMsgDialogView view = Describe(Msg, title, mtCustom, mbOK);
  if (!App()) {
    WithoutWindows(view);
    return;
  }
  QList<QPushButton *> buttons;
  std::unique_ptr<QDialog> dialog = Build(view, buttons);
  dialog->adjustSize();
  view.Size = dialog->frameGeometry().size();
  view.Pos = dialog->pos();
  view.Dialog = dialog.get();
  Run(*dialog, view);
}
