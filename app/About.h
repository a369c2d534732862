#pragma once

#include <QDialog>
#include <QMargins>
#include <QUrl>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QFrame;

// The About window: product, version, logo, the maker's links and the
// terms-of-use notice. Shown modally by the main window.
class TFormAbout : public QDialog {
  Q_OBJECT

public:
  explicit TFormAbout(QWidget *parent = nullptr);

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

  void FormShow(QObject *Sender);
  void OKButtonClick();
  void Image1Click();
  void Label2Click();

protected:
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // Centres the frame on the main window's frame.
  void CentreOnMainWindow();

  // Frame margins the window was last centred with.
  QMargins FCentredWith;
};

// The program's About window.
extern TFormAbout *FormAbout;
