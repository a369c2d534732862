#include "TlsFields.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "WindowFont.h"

namespace {

std::string Utf8(const QString &aText) { return aText.toUtf8().toStdString(); }

}  // namespace

TFormTls::TFormTls(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormTls"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("TLS"));
  setFont(WindowFont());
  auto *grid = new QGridLayout(this);
  int row = 0;
  auto addFile = [&](const char *aName, const QString &aLabel, const QString &aPlaceholder, QLineEdit *&anEdit,
                     QToolButton *&aButton) {
    auto *label = new QLabel(aLabel, this);
    anEdit = new QLineEdit(this);
    anEdit->setObjectName(QString::fromLatin1(aName));
    anEdit->setPlaceholderText(aPlaceholder);
    anEdit->setMinimumWidth(220);
    label->setBuddy(anEdit);
    aButton = new QToolButton(this);
    aButton->setObjectName(QString::fromLatin1(aName) + QStringLiteral("Btn"));
    aButton->setText(QStringLiteral("\u2026"));
    aButton->setToolTip(QStringLiteral("Choose a file"));
    QLineEdit *const edit = anEdit;
    const QString caption = label->text().chopped(1);
    connect(aButton, &QToolButton::clicked, this, [this, edit, caption] { Browse(edit, caption); });
    grid->addWidget(label, row, 0);
    grid->addWidget(anEdit, row, 1);
    grid->addWidget(aButton, row, 2);
    ++row;
  };
  addFile("ECaFile", QStringLiteral("CA file:"), QStringLiteral("none: the system's CAs"), ECaFile, CaFileBtn);
  addFile("ECertFile", QStringLiteral("Client certificate:"), QStringLiteral("none"), ECertFile, CertFileBtn);
  addFile("EKeyFile", QStringLiteral("Client key:"), QStringLiteral("none (PEM, without a passphrase)"), EKeyFile,
          KeyFileBtn);
  CBInsecure = new QCheckBox(QStringLiteral("Skip the host-name check (the certificate chain is still checked)"), this);
  CBInsecure->setObjectName(QStringLiteral("CBInsecure"));
  grid->addWidget(CBInsecure, row++, 0, 1, 3);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  grid->addWidget(buttons, row, 0, 1, 3);
  setTabOrder(ECaFile, CaFileBtn);
  setTabOrder(CaFileBtn, ECertFile);
  setTabOrder(ECertFile, CertFileBtn);
  setTabOrder(CertFileBtn, EKeyFile);
  setTabOrder(EKeyFile, KeyFileBtn);
  setTabOrder(KeyFileBtn, CBInsecure);
  setTabOrder(CBInsecure, buttons);
}

void TFormTls::Edit() {
  const TTlsDetails shown = Details();
  ECaFile->setFocus();
  if (exec() == QDialog::Accepted) {
    Q_EMIT Changed();
    return;
  }
  ECaFile->setText(shown.CaFile);
  ECertFile->setText(shown.CertFile);
  EKeyFile->setText(shown.KeyFile);
  CBInsecure->setChecked(shown.Insecure);
}

TLinkTls TFormTls::Tls(bool anEnabled) const {
  TLinkTls tls;
  tls.Enabled = anEnabled;
  tls.CaFile = Utf8(ECaFile->text().trimmed());
  tls.CertFile = Utf8(ECertFile->text().trimmed());
  tls.KeyFile = Utf8(EKeyFile->text().trimmed());
  tls.Insecure = CBInsecure->isChecked();
  return tls;
}

QString TFormTls::Summary() const {
  const auto name = [](const QLineEdit *anEdit) { return QFileInfo(anEdit->text().trimmed()).fileName(); };
  QStringList parts;
  parts << (ECaFile->text().trimmed().isEmpty() ? QStringLiteral("the system's CAs")
                                                : QStringLiteral("CA file %1").arg(name(ECaFile)));
  if (!ECertFile->text().trimmed().isEmpty()) parts << QStringLiteral("client certificate %1").arg(name(ECertFile));
  if (CBInsecure->isChecked()) parts << QStringLiteral("host-name check skipped");
  return QStringLiteral("TLS details: ") + parts.join(QStringLiteral(", "));
}

TTlsDetails TFormTls::Details() const {
  TTlsDetails details;
  details.CaFile = ECaFile->text();
  details.CertFile = ECertFile->text();
  details.KeyFile = EKeyFile->text();
  details.Insecure = CBInsecure->isChecked();
  return details;
}

void TFormTls::SetDetails(const TTlsDetails &aDetails) {
  ECaFile->setText(aDetails.CaFile);
  ECertFile->setText(aDetails.CertFile);
  EKeyFile->setText(aDetails.KeyFile);
  CBInsecure->setChecked(aDetails.Insecure);
  Q_EMIT Changed();
}

void TFormTls::Browse(QLineEdit *anEdit, const QString &aCaption) {
  const QString start = anEdit->text().isEmpty() ? QString() : QFileInfo(anEdit->text()).absolutePath();
  const QString file = QFileDialog::getOpenFileName(
      this, aCaption, start, QStringLiteral("PEM files (*.pem *.crt *.cer *.key);;All files (*)"));
  if (!file.isEmpty()) anEdit->setText(file);
}
