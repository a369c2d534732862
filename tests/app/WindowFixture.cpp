#include "WindowFixture.h"

#include <QTest>

#include "About.h"
#include "Unit1.h"

TWindowFixture::TWindowFixture(const QString &configHome)
    : FConfigHomePath(configHome.isEmpty() ? FConfigHome.path() : configHome),
      FOldConfigHome(qgetenv("XDG_CONFIG_HOME")) {
  qputenv("XDG_CONFIG_HOME", FConfigHomePath.toUtf8());
  FOldHook = SetMsgDialogHook([this](const TMsgDialogView &view) {
    Dialogs.append(view);
    return int32_t(mrOk);
  });
  FForm = std::make_unique<TForm1>();
  Form1 = FForm.get();
  SetAppMainWindow(FForm.get());
  FAbout = new TFormAbout(FForm.get());
  FormAbout = FAbout;
}

TWindowFixture::~TWindowFixture() {
  FormAbout = nullptr;
  SetAppMainWindow(nullptr);
  FForm.reset();
  Form1 = nullptr;
  SetMsgDialogHook(FOldHook);
  qputenv("XDG_CONFIG_HOME", FOldConfigHome);
}

bool TWindowFixture::Show() {
  FForm->show();
  return QTest::qWaitForWindowExposed(FForm.get());
}

void TWindowFixture::Close() { FForm->close(); }
