#include "MsgDialogPlacement.h"
#include "MyFunctions.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace {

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
  for (const auto &c : cases) EXPECT_EQ(PlaceMsgDialog(c.cursor, c.dialog, c.width, c.height), c.pos) << c.what;
}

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
    old_ = SetMsgDialogHook([this](const TMsgDialogView &view) {
      seen_ = view;
      mainOnTopWhileOpen_ = main_.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
      dialogOnTop_ = view.Dialog && view.Dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
      dialogPos_ = view.Dialog ? view.Dialog->pos() : QPoint();
      dialogTitle_ = view.Dialog ? view.Dialog->windowTitle() : QString();
      defaults_.clear();
      if (view.Dialog)
        for (const QPushButton *b : view.Dialog->findChildren<QPushButton *>()) defaults_ << b->isDefault();
      return answer_;
    });
    main_.resize(400, 300);
    main_.show();
    SetAppMainWindow(&main_);
  }
  void TearDown() override {
    SetMsgDialogHook(old_);
    SetAppMainWindow(nullptr);
  }

  QWidget main_;
  TMsgDialogHook old_;
  int32_t answer_ = mrOk;
  std::optional<TMsgDialogView> seen_;
  bool mainOnTopWhileOpen_ = false;
  bool dialogOnTop_ = false;
  QPoint dialogPos_;
  QString dialogTitle_;
  QList<bool> defaults_;  // isDefault() of each button, in order
};

TEST_F(MsgDialog, TheWindowsInformationBox) {
  QCursor::setPos(500, 400);
  EXPECT_EQ(
      ShowMsgDialog(QStringLiteral("Please enter a Topic."), QStringLiteral("Pelko MQTT Client"), mtInformation, mbOK),
      mrOk);
  ASSERT_TRUE(seen_);
  EXPECT_EQ(seen_->Text, QStringLiteral("Please enter a Topic."));
  EXPECT_EQ(seen_->Title, QStringLiteral("Pelko MQTT Client"));
  EXPECT_EQ(dialogTitle_, QStringLiteral("Pelko MQTT Client"));
  EXPECT_EQ(seen_->Captions, QStringList{QStringLiteral("OK")});
  EXPECT_EQ(seen_->DefaultIndex, 0);
  EXPECT_TRUE(seen_->Sound.isEmpty());
  EXPECT_TRUE(dialogOnTop_);
  EXPECT_FALSE(seen_->MainWasOnTop);
  EXPECT_FALSE(main_.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  const QScreen *screen = QGuiApplication::primaryScreen();
  const QPoint expected = PlaceMsgDialog(QCursor::pos(), seen_->Size,
                                         UsableDesktopWidth(screen->geometry().width(), {screen->geometry().width()}),
                                         screen->geometry().height());
  EXPECT_EQ(seen_->Pos, expected);
  EXPECT_EQ(dialogPos_, expected);
}

TEST_F(MsgDialog, APinnedMainWindowIsUnpinnedWhileOpenAndPinnedAgain) {
  main_.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  main_.show();
  ShowMsgDialog(QStringLiteral("x"), QStringLiteral("t"), mtWarning, mbOK);
  ASSERT_TRUE(seen_);
  EXPECT_TRUE(seen_->MainWasOnTop);
  EXPECT_FALSE(mainOnTopWhileOpen_);
  EXPECT_TRUE(main_.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(main_.isVisible());
}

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
    seen_.reset();
    answer_ = mrRetry;
    EXPECT_EQ(ShowMsgDialog(QStringLiteral("m"), QStringLiteral("t"), c.type, c.buttons), mrRetry);
    ASSERT_TRUE(seen_);
    EXPECT_EQ(seen_->Captions, c.captions);
    EXPECT_EQ(seen_->DefaultIndex, c.defaultIndex) << c.captions.join(',').toStdString();
    EXPECT_EQ(seen_->Sound, QString::fromLatin1(c.sound));
    ASSERT_EQ(defaults_.size(), c.captions.size());
    for (int i = 0; i < defaults_.size(); ++i) EXPECT_EQ(defaults_[i], i == c.defaultIndex);
  }
  answer_ = QDialog::Rejected;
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
      return {};
    }
    bool isEmpty() const override { return false; }
  } german;
  QCoreApplication::installTranslator(&german);
  ShowMsgDialog(QStringLiteral("m"), QStringLiteral("t"), mtConfirmation, mbYes | mbNo | mbCancel | mbRetry);
  QCoreApplication::removeTranslator(&german);
  ASSERT_TRUE(seen_);
  EXPECT_EQ(seen_->Captions, (QStringList{"Yes", "No", "Cancel", "&Wiederholen"}));
}

// What runs while the box is open may close the main window or replace the
// hook that is answering.
TEST(MsgDialogWhileOpen, TheMainWindowMayGoAndTheHookMayReplaceItself) {
  auto *main = new QWidget;
  main->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  main->show();
  SetAppMainWindow(main);
  const std::string state(200, 'x');  // too big to live inside the hook object
  const auto old = SetMsgDialogHook([main, state](const TMsgDialogView &) {
    delete main;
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
  ShowPlainMessage(QStringLiteral("plain"));
  SetMsgDialogHook(old);
}

}  // namespace
