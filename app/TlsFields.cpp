#include "TlsFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

#include "WindowFont.h"

namespace {

std::string Utf8(const QString &aText) { return aText.toUtf8().toStdString(); }

// (stored text, shown text) of the proxy choices.
const QList<QPair<QString, QString>> &ProxyKinds() {
  static const QList<QPair<QString, QString>> kinds = {
      {QStringLiteral("None"), QStringLiteral("None")},
      {QStringLiteral("System"), QStringLiteral("The system's (desktop settings, environment)")},
      {QStringLiteral("SOCKS5"), QStringLiteral("SOCKS5")},
      {QStringLiteral("HTTP"), QStringLiteral("HTTP CONNECT")}};
  return kinds;
}

QStringList AlpnNames(const QString &aText) {
  QStringList names;
  for (const QString &name : aText.split(QLatin1Char(','))) {
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty()) names << trimmed;
  }
  return names;
}

}  // namespace

TFormTls::TFormTls(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormTls"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("TLS and Proxy"));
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
  auto addEdit = [&](const char *aName, const QString &aLabel, const QString &aPlaceholder) {
    auto *label = new QLabel(aLabel, this);
    auto *edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(aName));
    edit->setPlaceholderText(aPlaceholder);
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row++, 1, 1, 2);
    return edit;
  };
  EAlpn = addEdit("EAlpn", QStringLiteral("ALPN protocols:"),
                  QStringLiteral("none; names separated by commas, e.g. mqtt or x-amzn-mqtt-ca"));
  EAlpn->setToolTip(QStringLiteral("Offered in the TLS handshake; the broker must select one of them"));

  auto *proxyLabel = new QLabel(QStringLiteral("Proxy:"), this);
  CBProxy = new QComboBox(this);
  CBProxy->setObjectName(QStringLiteral("CBProxy"));
  for (const auto &[stored, shown] : ProxyKinds()) CBProxy->addItem(shown, stored);
  CBProxy->setToolTip(QStringLiteral("The proxy every connection goes through (TCP, TLS and WebSocket)"));
  proxyLabel->setBuddy(CBProxy);
  grid->addWidget(proxyLabel, row, 0);
  grid->addWidget(CBProxy, row++, 1, 1, 2);
  EProxyHost = addEdit("EProxyHost", QStringLiteral("Proxy host:"), QStringLiteral("name or address"));
  EProxyPort = addEdit("EProxyPort", QStringLiteral("Proxy port:"), QStringLiteral("e.g. 1080 or 3128"));
  EProxyUser = addEdit("EProxyUser", QStringLiteral("Proxy user:"), QStringLiteral("none"));
  EProxyPswd = addEdit("EProxyPswd", QStringLiteral("Proxy password:"), QString());
  EProxyPswd->setEchoMode(QLineEdit::Password);
  connect(CBProxy, &QComboBox::currentIndexChanged, this, &TFormTls::ProxyKindChanged);
  ProxyKindChanged();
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
  setTabOrder(CBInsecure, EAlpn);
  setTabOrder(EAlpn, CBProxy);
  setTabOrder(CBProxy, EProxyHost);
  setTabOrder(EProxyHost, EProxyPort);
  setTabOrder(EProxyPort, EProxyUser);
  setTabOrder(EProxyUser, EProxyPswd);
  setTabOrder(EProxyPswd, buttons);
}

void TFormTls::ProxyKindChanged() {
  const QString kind = CBProxy->currentData().toString();
  const bool own = kind == QStringLiteral("SOCKS5") || kind == QStringLiteral("HTTP");
  for (QLineEdit *edit : {EProxyHost, EProxyPort, EProxyUser, EProxyPswd}) edit->setEnabled(own);
}

void TFormTls::Edit() {
  const TTlsDetails shown = Details();
  const TProxyDetails shownProxy = ProxyDetails();
  ECaFile->setFocus();
  if (exec() == QDialog::Accepted) {
    Q_EMIT Changed();
    return;
  }
  ECaFile->setText(shown.CaFile);
  ECertFile->setText(shown.CertFile);
  EKeyFile->setText(shown.KeyFile);
  CBInsecure->setChecked(shown.Insecure);
  EAlpn->setText(shown.Alpn);
  SetProxyDetails(shownProxy);
}

TLinkTls TFormTls::Tls(bool anEnabled) const {
  TLinkTls tls;
  tls.Enabled = anEnabled;
  tls.CaFile = Utf8(ECaFile->text().trimmed());
  tls.CertFile = Utf8(ECertFile->text().trimmed());
  tls.KeyFile = Utf8(EKeyFile->text().trimmed());
  tls.Insecure = CBInsecure->isChecked();
  for (const QString &name : AlpnNames(EAlpn->text())) tls.Alpn.push_back(Utf8(name));
  return tls;
}

bool TFormTls::Proxy(TLinkProxy &aProxy, QString &aProblem) const {
  aProxy = TLinkProxy();
  const QString kind = CBProxy->currentData().toString();
  if (kind == QStringLiteral("System")) aProxy.Kind = TLinkProxyKind::System;
  if (kind != QStringLiteral("SOCKS5") && kind != QStringLiteral("HTTP")) return true;
  aProxy.Kind = kind == QStringLiteral("SOCKS5") ? TLinkProxyKind::Socks5 : TLinkProxyKind::Http;
  bool ok = false;
  const int port = EProxyPort->text().trimmed().toInt(&ok, 10);
  if (EProxyHost->text().trimmed().isEmpty() || !ok || port < 1 || port > 65535) {
    aProblem = QStringLiteral(
        "Please enter the proxy's host and a proxy port from 1 to 65535 in the TLS and proxy "
        "details, or choose no proxy.");
    return false;
  }
  aProxy.Host = Utf8(EProxyHost->text().trimmed());
  aProxy.Port = static_cast<uint16_t>(port);
  aProxy.User = Utf8(EProxyUser->text());
  aProxy.Password = Utf8(EProxyPswd->text());
  return true;
}

QString TFormTls::Summary() const {
  const auto name = [](const QLineEdit *anEdit) { return QFileInfo(anEdit->text().trimmed()).fileName(); };
  QStringList parts;
  parts << (ECaFile->text().trimmed().isEmpty() ? QStringLiteral("the system's CAs")
                                                : QStringLiteral("CA file %1").arg(name(ECaFile)));
  if (!ECertFile->text().trimmed().isEmpty()) parts << QStringLiteral("client certificate %1").arg(name(ECertFile));
  if (CBInsecure->isChecked()) parts << QStringLiteral("host-name check skipped");
  const QStringList alpn = AlpnNames(EAlpn->text());
  if (!alpn.isEmpty()) parts << QStringLiteral("ALPN %1").arg(alpn.join(QStringLiteral(", ")));
  const QString kind = CBProxy->currentData().toString();
  if (kind == QStringLiteral("System"))
    parts << QStringLiteral("the system's proxy");
  else if (kind != QStringLiteral("None"))
    parts << QStringLiteral("%1 proxy %2:%3")
                 .arg(CBProxy->currentText(), EProxyHost->text().trimmed(), EProxyPort->text().trimmed());
  return QStringLiteral("TLS details: ") + parts.join(QStringLiteral(", "));
}

TTlsDetails TFormTls::Details() const {
  TTlsDetails details;
  details.CaFile = ECaFile->text();
  details.CertFile = ECertFile->text();
  details.KeyFile = EKeyFile->text();
  details.Insecure = CBInsecure->isChecked();
  details.Alpn = EAlpn->text();
  return details;
}

TProxyDetails TFormTls::ProxyDetails() const {
  TProxyDetails details;
  details.Kind = CBProxy->currentData().toString();
  details.Host = EProxyHost->text();
  details.Port = EProxyPort->text();
  details.User = EProxyUser->text();
  details.Password = EProxyPswd->text();
  return details;
}

void TFormTls::SetProxyDetails(const TProxyDetails &aDetails) {
  CBProxy->setCurrentIndex(std::max(CBProxy->findData(aDetails.Kind), 0));
  EProxyHost->setText(aDetails.Host);
  EProxyPort->setText(aDetails.Port);
  EProxyUser->setText(aDetails.User);
  EProxyPswd->setText(aDetails.Password);
  Q_EMIT Changed();
}

void TFormTls::SetDetails(const TTlsDetails &aDetails) {
  ECaFile->setText(aDetails.CaFile);
  ECertFile->setText(aDetails.CertFile);
  EKeyFile->setText(aDetails.KeyFile);
  CBInsecure->setChecked(aDetails.Insecure);
  EAlpn->setText(aDetails.Alpn);
  Q_EMIT Changed();
}

void TFormTls::Browse(QLineEdit *anEdit, const QString &aCaption) {
  const QString start = anEdit->text().isEmpty() ? QString() : QFileInfo(anEdit->text()).absolutePath();
  const QString file = QFileDialog::getOpenFileName(
      this, aCaption, start, QStringLiteral("PEM files (*.pem *.crt *.cer *.key);;All files (*)"));
  if (!file.isEmpty()) anEdit->setText(file);
}
