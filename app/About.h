#pragma once

#include <QDialog>
#include <QMargins>
#include <QUrl>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QFrame;

// The About window: product, version, logo, the maker's links and the
// terms-of-use notice. Shown modally over its owner, the main window.
class TFormAbout : public QDialog {
  Q_OBJECT

public:
  // Labelled with the product name and the version text; without a version
  // record the version label keeps its design text.
  explicit TFormAbout(QWidget *Owner);

  QPushButton *OKButton;
  QFrame *Panel1;
  QLabel *ProductName;
  QLabel *Label1;
  QLabel *LVersion;
  QLabel *Date;
  QLabel *Image1;
  QLabel *CreditLabel;
  QLabel *Label2;
  QPlainTextEdit *Memo1;

  // The maker's web site and tools page.
  static QUrl WebSiteUrl();
  static QUrl ToolsPageUrl();

  // Shows the window modally. The owner is an ordinary window meanwhile, and
  // this window is pinned on top when the owner was.
  int Execute();

  void FormShow(QObject *Sender);
  void OKButtonClick();
  void Image1Click();
  void Label2Click();

protected:
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // Centres the frame on the owner's frame.
  void CentreOnOwner();

  // Frame margins the window was last centred with.
  QMargins FCentredWith;
  // The owner was pinned when Execute was called.
  bool FOwnerPinned = false;
};
