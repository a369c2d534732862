/*
 * Tests the message box in three ways. The placement tests call the pure functions for width,
 * position and captions with fixed numbers. The fixture tests install a hook that receives the
 * finished view, records it and returns a chosen answer, so no box waits for a user. The last
 * tests cover a hook that destroys the state around it and, with no hook at all, a real modal
 * dialog answered from a timer.
 */
#include "MsgDialog.h"
#include "MsgDialogPlacement.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace {

// With fewer than two monitors listed the screen's own width counts. From two on, the first two
// are added up and the rest ignored: 1920 + 1280 = 3200, with or without a third of 2560.
TEST(MsgDialogPlacement, UsableWidthCountsTheFirstTwoMonitors) {
  const struct {
    int screen;
    QList<int> monitors;
    int width;
  } cases[] = {
      {1920, {}, 1920},
      {1920, {1920}, 1920},
      {1920, {1920, 1280}, 3200},
      {1280, {1920, 1280}, 3200},
      {1920, {1920, 1280, 2560}, 3200},
  };
  for (const auto &c : cases) EXPECT_EQ(UsableDesktopWidth(c.screen, c.monitors), c.width);
}

// The dialog is centred on the cursor and its lower edge touches it: x = 960 - 300 / 2 = 810, y =
// 540 - 120 = 420. Halves round to the even number, so 301 gives 150 and x 810, while 303 gives
// 152 and x 808.
TEST(MsgDialogPlacement, StandsAboveTheCursorInsideTheMargins) {
  const struct {
    const char *what;
    QPoint cursor;
    QSize dialog;
    int width, height;
    QPoint pos;
  } cases[] = {
      {"middle", {960, 540}, {300, 120}, 1920, 1080, {810, 420}},
      {"odd width, half rounds down to even", {960, 540}, {301, 120}, 1920, 1080, {810, 420}},
      {"odd width, half rounds up to even", {960, 540}, {303, 120}, 1920, 1080, {808, 420}},
      {"left edge", {20, 540}, {300, 120}, 1920, 1080, {15, 420}},
      {"right edge", {1910, 540}, {300, 120}, 1920, 1080, {1605, 420}},
      {"top edge", {960, 30}, {300, 120}, 1920, 1080, {810, 15}},
      {"bottom edge", {960, 1075}, {300, 120}, 1920, 1080, {810, 920}},
      {"cursor at the bottom margin", {960, 1040}, {300, 120}, 1920, 1080, {810, 920}},
      {"second monitor to the right", {3000, 500}, {300, 120}, 3200, 1080, {2850, 380}},
      {"beyond the two monitors", {5000, 500}, {300, 120}, 3200, 1080, {2885, 380}},
      {"wider than the usable width", {100, 500}, {2000, 120}, 1920, 1080, {-95, 380}},
      {"taller than the monitor", {960, 500}, {300, 1100}, 1920, 1080, {810, -60}},
  };
  // The margins are 15 at the left, top and right and 40 at the bottom: x ends at 1920 - 300 - 15
  // = 1605, y at 1080 - 120 - 40 = 920. When a dialog is too big for both margins, the right and
  // bottom ones win, which gives negative positions such as 1920 - 2000 - 15 = -95.
  for (const auto &c : cases) EXPECT_EQ(PlaceMsgDialog(c.cursor, c.dialog, c.width, c.height), c.pos) << c.what;
}

// The match is on the beginning of the caption, after an optional "&", and respects letter case.
// That is why "Jaguar" becomes "Yes" while "ja" stays. A caption that doesn't match keeps its "&".
TEST(MsgDialogPlacement, GermanCaptionsBecomeEnglish) {
  const struct {
    const char *in;
    const char *out;
  } cases[] = {
      {"&Ja", "Yes"},           {"Ja", "Yes"},
      {"Ja, alle", "Yes"},      {"&Nein", "No"},
      {"Nein für alle", "No"},  {"Abbrechen", "Cancel"},
      {"&Abbrechen", "Cancel"}, {"OK", "OK"},
      {"&Yes", "&Yes"},         {"ja", "ja"},
      {"Jaguar", "Yes"},        {"Cancel", "Cancel"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(EnglishButtonCaption(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Records what the message box would show instead of showing it.
class MsgDialog : public ::testing::Test {
protected:
  void SetUp() override {
    FOld = SetMsgDialogHook([this](const TMsgDialogView &view) {
      // The flags, position and title are read here, while the box is open, because the tests look
      // at them only after ShowMsgDialog has returned.
      FSeen = view;
      FMainOnTopWhileOpen = FMain.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
      FMainVisibleWhileOpen = FMain.isVisible();
      FDialogOnTop = view.Dialog && view.Dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
      FDialogPos = view.Dialog ? view.Dialog->pos() : QPoint();
      FDialogTitle = view.Dialog ? view.Dialog->windowTitle() : QString();
      FDefaults.clear();
      if (view.Dialog)
        for (const QPushButton *b : view.Dialog->findChildren<QPushButton *>()) FDefaults << b->isDefault();
      return FAnswer;
    });
    FMain.resize(400, 300);
    FMain.show();
    SetAppMainWindow(&FMain);
  }
  void TearDown() override {
    SetMsgDialogHook(FOld);
    // FMain dies with the fixture, so the application must not keep a pointer to it.
    SetAppMainWindow(nullptr);
  }

  QWidget FMain;
  TMsgDialogHook FOld;
  int32_t FAnswer = mrOk;
  std::optional<TMsgDialogView> FSeen;
  bool FMainOnTopWhileOpen = false;
  bool FMainVisibleWhileOpen = false;
  bool FDialogOnTop = false;
  QPoint FDialogPos;
  QString FDialogTitle;
  QList<bool> FDefaults;  // isDefault() of each button, in order
};

TEST_F(MsgDialog, TheWindowsInformationBox) {
  QCursor::setPos(500, 400);
  EXPECT_EQ(
      ShowMsgDialog(QStringLiteral("Please enter a Topic."), QStringLiteral("Pelko MQTT Client"), mtInformation, mbOK),
      mrOk);
  ASSERT_TRUE(FSeen);
  EXPECT_EQ(FSeen->Text, QStringLiteral("Please enter a Topic."));
  EXPECT_EQ(FSeen->Title, QStringLiteral("Pelko MQTT Client"));
  EXPECT_EQ(FDialogTitle, QStringLiteral("Pelko MQTT Client"));
  // Wide enough that the title bar shows the whole title.
  EXPECT_GT(FSeen->Size.width(), QFontMetrics(QApplication::font()).horizontalAdvance(FDialogTitle) + 60);
  EXPECT_EQ(FSeen->Captions, QStringList{QStringLiteral("OK")});
  EXPECT_EQ(FSeen->DefaultIndex, 0);
  EXPECT_TRUE(FSeen->Sound.isEmpty());
  EXPECT_TRUE(FDialogOnTop);
  EXPECT_FALSE(FSeen->MainWasOnTop);
  EXPECT_FALSE(FMain.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  const QScreen *screen = QGuiApplication::primaryScreen();
  // The expected place is worked out from the cursor's real position, not from 500, 400, so the
  // check also holds on a platform that ignores setPos.
  const QPoint expected = PlaceMsgDialog(QCursor::pos(), FSeen->Size,
                                         UsableDesktopWidth(screen->geometry().width(), {screen->geometry().width()}),
                                         screen->geometry().height());
  EXPECT_EQ(FSeen->Pos, expected);
  EXPECT_EQ(FDialogPos, expected);
}

// Counts the hide and show events and native window changes of a widget.
class WindowEvents : public QObject {
public:
  explicit WindowEvents(QWidget *w) { w->installEventFilter(this); }
  int Count = 0;

protected:
  // Returning false lets the events go on to the widget, so counting doesn't change its behaviour.
  bool eventFilter(QObject *, QEvent *event) override {
    const QEvent::Type t = event->type();
    if (t == QEvent::Hide || t == QEvent::Show || t == QEvent::WinIdChange) ++Count;
    return false;
  }
};

// The pin is lifted and put back in place: the main window is neither hidden
// nor given a new native window around the box.
TEST_F(MsgDialog, APinnedMainWindowIsUnpinnedWhileOpenAndPinnedAgain) {
  for (const bool pinned : {true, false}) {
    SCOPED_TRACE(pinned ? "pinned" : "unpinned");
    FMain.setWindowFlag(Qt::WindowStaysOnTopHint, pinned);
    // Changing a window flag hides the widget and may give it a new native window. So it is shown
    // again first, and the id and the event counter are taken only afterwards; otherwise the
    // preparation itself would be counted.
    FMain.show();
    const WId id = FMain.winId();
    WindowEvents events(&FMain);
    FSeen.reset();
    ShowMsgDialog(QStringLiteral("x"), QStringLiteral("t"), mtWarning, mbOK);
    ASSERT_TRUE(FSeen);
    EXPECT_EQ(FSeen->MainWasOnTop, pinned);
    EXPECT_FALSE(FMainOnTopWhileOpen);
    EXPECT_TRUE(FMainVisibleWhileOpen);
    EXPECT_EQ(FMain.windowFlags().testFlag(Qt::WindowStaysOnTopHint), pinned);
    EXPECT_TRUE(FMain.isVisible());
    EXPECT_EQ(FMain.winId(), id);
    EXPECT_EQ(events.Count, 0);
  }
}

// Captions follow a fixed order, whatever the order of the flags. For the default button the rows
// expect OK before Yes and Yes before Retry; No and Cancel alone give no default, index -1. The
// row with 0xFFF sets twelve bits and gets twelve captions.
TEST_F(MsgDialog, ButtonsInOrderWithTheirDefaultSoundAndResult) {
  const struct {
    TMsgDlgType type;
    TMsgDlgButtons buttons;
    QStringList captions;
    int defaultIndex;
    const char *sound;
  } cases[] = {
      {mtWarning, mbOK | mbCancel, {"OK", "Cancel"}, 0, "SystemAsterisk"},
      {mtError, mbYes | mbNo | mbRetry, {"&Yes", "&No", "Retry"}, 0, "AppGPFault"},
      {mtConfirmation, mbRetry | mbCancel | mbIgnore, {"Cancel", "Retry", "Ignore"}, 1, ""},
      {mtCustom, mbNo | mbCancel, {"&No", "Cancel"}, -1, ""},
      {mtInformation,
       0xFFF,
       {"&Yes", "&No", "OK", "Cancel", "Abort", "Retry", "Ignore", "&All", "N&o to All", "Yes to &All", "Help",
        "Close"},
       2,
       ""},
  };
  for (const auto &c : cases) {
    FSeen.reset();
    // The hook's answer comes back unchanged even in the rows that offer no Retry button.
    FAnswer = mrRetry;
    EXPECT_EQ(ShowMsgDialog(QStringLiteral("m"), QStringLiteral("t"), c.type, c.buttons), mrRetry);
    ASSERT_TRUE(FSeen);
    EXPECT_EQ(FSeen->Captions, c.captions);
    EXPECT_EQ(FSeen->DefaultIndex, c.defaultIndex) << c.captions.join(',').toStdString();
    EXPECT_EQ(FSeen->Sound, QString::fromLatin1(c.sound));
    // The sizes must agree before the loop indexes both lists. With defaultIndex -1 the comparison
    // fails for each i, so no button may be the default.
    ASSERT_EQ(FDefaults.size(), c.captions.size());
    for (int i = 0; i < FDefaults.size(); ++i) EXPECT_EQ(FDefaults[i], i == c.defaultIndex);
  }
  // A rejected dialog counts as Cancel, even though this box has only an OK button.
  FAnswer = QDialog::Rejected;
  EXPECT_EQ(ShowMsgDialog(QStringLiteral("m"), QStringLiteral("t"), mtCustom, mbOK), mrCancel);
}

// Captions the platform gives in German are put into English.
TEST_F(MsgDialog, GermanButtonCaptionsAreReplaced) {
  class German : public QTranslator {
  public:
    QString translate(const char *, const char *source, const char *, int) const override {
      const QString s = QString::fromLatin1(source);
      if (s == QLatin1String("&Yes")) return QStringLiteral("&Ja");
      if (s == QLatin1String("&No")) return QStringLiteral("&Nein");
      if (s == QLatin1String("Cancel")) return QStringLiteral("Abbrechen");
      if (s == QLatin1String("Retry")) return QStringLiteral("&Wiederholen");
      // An empty result means no translation, so Qt keeps the source text.
      return {};
    }
    // A QTranslator without a loaded file reports itself empty, and Qt doesn't announce a language
    // change for an empty one.
    bool isEmpty() const override { return false; }
  } german;
  QCoreApplication::installTranslator(&german);
  ShowMsgDialog(QStringLiteral("m"), QStringLiteral("t"), mtConfirmation, mbYes | mbNo | mbCancel | mbRetry);
  // The translator is a local object, and it is removed before the first assertion so that an
  // early return can't leave it installed.
  QCoreApplication::removeTranslator(&german);
  ASSERT_TRUE(FSeen);
  // Retry shows the limit of the replacement: only the known German words are exchanged, so
  // "&Wiederholen" stays.
  EXPECT_EQ(FSeen->Captions, (QStringList{"Yes", "No", "Cancel", "&Wiederholen"}));
}

// What runs while the box is open may close the main window or replace the
// hook that is answering.
TEST(MsgDialogWhileOpen, TheMainWindowMayGoAndTheHookMayReplaceItself) {
  auto *main = new QWidget;
  // A pinned window is the hard case, since its flag would have to be put back after the box, when
  // the window no longer exists.
  main->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  main->show();
  SetAppMainWindow(main);
  const std::string state(200, 'x');  // too big to live inside the hook object
  const auto old = SetMsgDialogHook([main, state](const TMsgDialogView &) {
    delete main;
    // This drops the installed hook while its own body is still running. Reading state on the next
    // line works only if ShowMsgDialog keeps the running hook alive until it returns.
    SetMsgDialogHook(nullptr);
    return static_cast<int32_t>(state.size());
  });
  EXPECT_EQ(ShowMsgDialog(QStringLiteral("m"), QStringLiteral("t"), mtInformation, mbOK), 200);
  SetMsgDialogHook(old);
  SetAppMainWindow(nullptr);
}

// Without the hook the dialog runs modally: a button gives its result,
// Escape or closing the window gives Cancel.
TEST(MsgDialogModal, ButtonsAndClosingGiveTheirResults) {
  const auto old = SetMsgDialogHook(nullptr);
  auto answerWith = [](std::function<void(QDialog *)> act) {
    // ShowMsgDialog blocks, so the answer has to be queued before the call; the timer fires once
    // the dialog's event loop runs. act is captured by copy because answerWith has returned by
    // then.
    QTimer::singleShot(0, [act] {
      auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
      if (dialog) act(dialog);
    });
  };
  answerWith([](QDialog *d) {
    for (QPushButton *b : d->findChildren<QPushButton *>())
      if (b->text() == QLatin1String("Retry")) b->click();
  });
  EXPECT_EQ(ShowMsgDialog(QStringLiteral("m"), QStringLiteral("t"), mtError, mbRetry | mbCancel), mrRetry);
  answerWith([](QDialog *d) { d->close(); });
  EXPECT_EQ(ShowMsgDialog(QStringLiteral("m"), QStringLiteral("t"), mtInformation, mbOK), mrCancel);
  answerWith([](QDialog *d) { d->reject(); });
  // There is no result to check here: the test passes this line when the rejected dialog lets the
  // call return.
  ShowPlainMessage(QStringLiteral("plain"));
  SetMsgDialogHook(old);
}

}  // namespace
