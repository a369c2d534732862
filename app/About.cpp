#include "About.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "AboutNotice.h"
#include "AppBuildValues.h"
#include "Bitmaps.h"
#include "ProductName.h"
#include "StayOnTop.h"
#include "VersionText.h"
#include "WindowFont.h"

namespace {

QLabel *NewLabel(QWidget *parent, const char *name, const QString &text, QRect geometry) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(geometry);
  return label;
}

// A label that sizes itself to its text, as most labels here do.
QLabel *NewAutoLabel(QWidget *parent, const char *name, const QString &text, QRect geometry) {
  QLabel *label = NewLabel(parent, name, text, geometry);
  label->adjustSize();
  return label;
}

QFont SansSerif(int pixelSize) {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans Condensed")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelSize);
  return font;
}

// The address as shown in the link label: no scheme, no trailing slash.
QString ShownAddress(const QUrl &url) {
  QString text = url.toDisplayString(QUrl::RemoveScheme | QUrl::StripTrailingSlash);
  if (text.startsWith(QLatin1String("//"))) text.remove(0, 2);
  return text;
}

}  // namespace

QUrl TFormAbout::WebSiteUrl() { return QUrl(QStringLiteral(PELKO_WEBSITE_URL)); }

QUrl TFormAbout::ToolsPageUrl() { return QUrl(QStringLiteral(PELKO_TOOLS_URL)); }

TFormAbout::TFormAbout(QWidget *Owner) : QDialog(Owner) {
  setObjectName(QStringLiteral("FormAbout"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("About..."));
  setFont(WindowFont());
  QPalette p = palette();
  p.setColor(QPalette::Window, p.color(QPalette::Button));
  setPalette(p);
  setAutoFillBackground(true);
  setFixedSize(576, 288);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setGeometry(240, 255, 75, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &TFormAbout::OKButtonClick);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(8, 8, 561, 241);
  Panel1->setFrameShape(QFrame::Box);
  Panel1->setFrameShadow(QFrame::Sunken);

  ProductName = NewLabel(Panel1, "ProductName", ProductNameText(), QRect(16, 16, 111, 16));
  QFont bold = SansSerif(13);
  bold.setBold(true);
  ProductName->setFont(bold);
  ProductName->adjustSize();
  Label1 = NewAutoLabel(Panel1, "Label1", QStringLiteral("Version:"), QRect(16, 48, 39, 13));
  LVersion = NewAutoLabel(Panel1, "LVersion", QStringLiteral("vX.X"), QRect(61, 48, 22, 13));
  try {
    LVersion->setText(GetVersionText());
    LVersion->adjustSize();
  } catch (const EVersionError &) {
    // The main window's log says why.
  }
  Date = NewAutoLabel(Panel1, "Date", QStringLiteral("Apr 2024"), QRect(197, 48, 44, 13));

  Image1 = NewLabel(Panel1, "Image1", QString(), QRect(16, 104, 250, 46));
  Image1->setPixmap(LoadKeyedBitmap(QStringLiteral(":/LOGO")));
  Image1->setCursor(Qt::PointingHandCursor);
  Image1->installEventFilter(this);

  CreditLabel = NewLabel(Panel1, "CreditLabel", QStringLiteral(PELKO_AUTHOR_CREDIT), QRect(48, 182, 88, 13));
  Label2 = NewLabel(Panel1, "Label2", ShownAddress(ToolsPageUrl()), QRect(146, 182, 123, 13));
  QFont link = SansSerif(11);
  link.setUnderline(true);
  Label2->setFont(link);
  QPalette blue = Label2->palette();
  blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
  Label2->setPalette(blue);
  Label2->setCursor(Qt::PointingHandCursor);
  Label2->installEventFilter(this);

  Memo1 = new QPlainTextEdit(Panel1);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setGeometry(280, 15, 273, 209);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setPlainText(AboutNoticeText());

  setTabOrder(OKButton, Memo1);
}

int TFormAbout::Execute() {
  // A pinned owner would cover this window, which takes its place on top.
  const TUnpinned owner(parentWidget());
  FOwnerPinned = owner.WasPinned();
  return exec();
}

void TFormAbout::FormShow(QObject *) { SetStayOnTopMode(this, FOwnerPinned); }

void TFormAbout::OKButtonClick() { accept(); }

void TFormAbout::Image1Click() { QDesktopServices::openUrl(WebSiteUrl()); }

void TFormAbout::Label2Click() { QDesktopServices::openUrl(ToolsPageUrl()); }

void TFormAbout::showEvent(QShowEvent *event) {
  FormShow(this);
  CentreOnOwner();
  QDialog::showEvent(event);
  // The frame may be added only after the window is shown.
  if (QWindow *handle = windowHandle()) handle->installEventFilter(this);
}

void TFormAbout::CentreOnOwner() {
  const QWidget *owner = parentWidget();
  if (!owner) return;
  // The native windows know their frames as the window manager has them now.
  const QWindow *main = owner->windowHandle();
  const QRect mainFrame = main ? main->frameGeometry() : owner->frameGeometry();
  // Until this window has its own frame, it is taken to get one like the
  // owner's.
  QMargins margins = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  if (margins.isNull() && main) margins = main->frameMargins();
  QRect frame(QPoint(0, 0), size().grownBy(margins));
  frame.moveCenter(mainFrame.center());
  // On the screen that holds the owner, whole where it fits.
  if (const QScreen *screen = owner->screen()) {
    const QRect area = screen->availableGeometry();
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
  }
  FCentredWith = margins;
  setGeometry(QRect(frame.topLeft() + QPoint(margins.left(), margins.top()), size()));
}

bool TFormAbout::eventFilter(QObject *watched, QEvent *event) {
  if (watched == windowHandle() && isVisible() && (event->type() == QEvent::Expose || event->type() == QEvent::Move) &&
      windowHandle()->frameMargins() != FCentredWith)
    CentreOnOwner();
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
    if (watched == Image1) {
      Image1Click();
      return true;
    }
    if (watched == Label2) {
      Label2Click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
