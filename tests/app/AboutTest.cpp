// The About window: modal showing, pin, Enter, links, and its place on the
// main window.
#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "About.h"
#include "StayOnTop.h"
#include "Unit1.h"
#include "WindowFixture.h"

namespace {

// Records the addresses handed to the desktop's URL handler.
class UrlRecorder : public QObject {
  Q_OBJECT
public:
  QList<QUrl> Urls;
public Q_SLOTS:
  void open(const QUrl &url) { Urls.append(url); }
};

bool Offscreen() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

// The frame as the window manager has it now; the widget's own figure may
// still be that of before the frame was added.
QRect FrameOf(const QWidget &w) { return w.windowHandle() ? w.windowHandle()->frameGeometry() : w.frameGeometry(); }

bool Framed(const QWidget &w) {
  return Offscreen() || (w.windowHandle() && w.windowHandle()->frameMargins().top() > 0);
}

}  // namespace

class TestAbout : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void aboutRoundTrip_data();
  void aboutRoundTrip();
  void aboutLinks();
  void centredOnTheMainWindow();
  void keptOnTheScreen();
};

void TestAbout::aboutRoundTrip_data() {
  QTest::addColumn<bool>("pinned");
  QTest::newRow("pinned") << true;
  QTest::newRow("unpinned") << false;
}

void TestAbout::aboutRoundTrip() {
  QFETCH(bool, pinned);
  TWindowFixture f;
  TForm1 &w = f.Form();
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  if (IsStayOnTopMode(&w) != pinned) v.StayOnTopBtn->click();
  bool checked = false;
  QTimer::singleShot(0, [&] {
    TFormAbout &about = f.About();
    checked = about.isVisible() && about.isModal() && !IsStayOnTopMode(&w) && IsStayOnTopMode(&about) == pinned &&
              about.windowTitle() == QStringLiteral("About...");
    // Enter in the notice box is text; elsewhere it closes the window.
    about.Memo1->setFocus();
    QTest::keyClick(about.Memo1, Qt::Key_Return);
    checked = checked && about.isVisible();
    QTest::keyClick(about.OKButton, Qt::Key_Return);
  });
  v.AboutBtn->click();
  QVERIFY(checked);
  QVERIFY(!f.About().isVisible());
  QCOMPARE(f.About().result(), int(QDialog::Accepted));
  QCOMPARE(IsStayOnTopMode(&w), pinned);
  QCOMPARE(w.StayOnTop, pinned);
  QVERIFY(w.isVisible());
}

void TestAbout::aboutLinks() {
  TWindowFixture f;
  QVERIFY(f.Show());
  TFormAbout &about = f.About();
  UrlRecorder recorder;
  const QString scheme = TFormAbout::WebSiteUrl().scheme();
  QDesktopServices::setUrlHandler(scheme, &recorder, "open");
  QDesktopServices::setUrlHandler(TFormAbout::ToolsPageUrl().scheme(), &recorder, "open");
  bool stayedOpen = false;
  QTimer::singleShot(0, [&] {
    QTest::mouseClick(about.Image1, Qt::LeftButton);
    QTest::mouseClick(about.Label2, Qt::LeftButton);
    stayedOpen = about.isVisible();
    about.OKButton->click();
  });
  f.View().AboutBtn->click();
  QDesktopServices::unsetUrlHandler(TFormAbout::WebSiteUrl().scheme());
  QDesktopServices::unsetUrlHandler(TFormAbout::ToolsPageUrl().scheme());
  QVERIFY(stayedOpen);
  QCOMPARE(recorder.Urls, (QList<QUrl>{TFormAbout::WebSiteUrl(), TFormAbout::ToolsPageUrl()}));
  QCOMPARE(about.Label2->textFormat(), Qt::PlainText);
  QVERIFY(about.Memo1->toPlainText().contains(QStringLiteral("GARANTIE- UND HAFTUNGSAUSSCHLUSS")));
  QCOMPARE(about.size(), QSize(576, 288));
}

void TestAbout::centredOnTheMainWindow() {
  // Framed or not, the About window's frame stands centred on the main
  // window's, on the first opening as on later ones, wherever that stands.
  TWindowFixture f;
  TForm1 &w = f.Form();
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  QTRY_VERIFY(Framed(w));
  const QList<QPoint> places = {QPoint(300, 200), QPoint(300, 200), QPoint(120, 90)};
  for (int opening = 0; opening < places.size(); ++opening) {
    w.move(places[opening]);
    QTRY_COMPARE(FrameOf(w).topLeft(), places[opening]);
    QPoint offset(1000, 1000);
    QTimer::singleShot(0, [&] {
      TFormAbout &about = f.About();
      // Give the window manager time to frame it and Qt to hear of it.
      QTRY_VERIFY(Framed(about));
      QTest::qWait(100);
      offset = FrameOf(about).center() - FrameOf(w).center();
      about.OKButton->click();
    });
    v.AboutBtn->click();
    QVERIFY2(std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1,
             qPrintable(QStringLiteral("opening %1: off by %2,%3").arg(opening + 1).arg(offset.x()).arg(offset.y())));
  }
}

void TestAbout::keptOnTheScreen() {
  // With the main window at an edge of the screen, the About window stands
  // whole on that screen, as near the centre of the main window as it can.
  TWindowFixture f;
  TForm1 &w = f.Form();
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  QTRY_VERIFY(Framed(w));
  const QRect area = w.screen()->availableGeometry();
  const QList<QPoint> places = {area.topLeft(), QPoint(area.right() - 360, area.bottom() - 450)};
  for (const QPoint &place : places) {
    w.move(place);
    QTRY_COMPARE(FrameOf(w).topLeft(), place);
    QRect frame;
    QTimer::singleShot(0, [&] {
      TFormAbout &about = f.About();
      QTRY_VERIFY(Framed(about));
      QTest::qWait(100);
      frame = FrameOf(about);
      about.OKButton->click();
    });
    v.AboutBtn->click();
    QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("About at %1,%2 %3x%4")
                                                  .arg(frame.x())
                                                  .arg(frame.y())
                                                  .arg(frame.width())
                                                  .arg(frame.height())));
    // Still over the main window.
    QVERIFY(frame.intersects(FrameOf(w)));
  }
}

QTEST_MAIN(TestAbout)
#include "AboutTest.moc"
