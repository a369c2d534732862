#pragma once

#include <QDialog>
#include <QString>

#include "MQTTLinkTarget.h"
#include "TlsDetails.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QToolButton;

// The TLS details of the Server page: a CA file trusted instead of the
// system's CAs, a client certificate with its key, the switch that skips
// the broker's host-name check and the ALPN names offered; beside them the
// proxy every connection goes through. Only the file names are kept, never
// what the files hold.
class TFormTls : public QDialog {
  Q_OBJECT

public:
  explicit TFormTls(QWidget *parent = nullptr);

  QLineEdit *ECaFile;
  QToolButton *CaFileBtn;
  QLineEdit *ECertFile;
  QToolButton *CertFileBtn;
  QLineEdit *EKeyFile;
  QToolButton *KeyFileBtn;
  QCheckBox *CBInsecure;
  QLineEdit *EAlpn;
  QComboBox *CBProxy;
  QLineEdit *EProxyHost;
  QLineEdit *EProxyPort;
  QLineEdit *EProxyUser;
  QLineEdit *EProxyPswd;

  // Shows the dialog modally; Cancel puts back what it showed before.
  void Edit();
  // The link's TLS settings from the fields, TLS on when anEnabled.
  TLinkTls Tls(bool anEnabled) const;
  // The link's proxy from the fields; false with a message for the user when
  // a field is wrong.
  bool Proxy(TLinkProxy &aProxy, QString &aProblem) const;
  // What the fields ask for, in a few words for a tooltip.
  QString Summary() const;

  // What the fields hold, as they are.
  TTlsDetails Details() const;
  // Fills the fields, as loaded from the settings.
  void SetDetails(const TTlsDetails &aDetails);
  TProxyDetails ProxyDetails() const;
  void SetProxyDetails(const TProxyDetails &aDetails);

Q_SIGNALS:
  // Loaded, or edited and confirmed.
  void Changed();

private:
  // A file chooser for anEdit, starting where its file is.
  void Browse(QLineEdit *anEdit, const QString &aCaption);
  // The proxy's fields take input only for a proxy of the user's own.
  void ProxyKindChanged();
};
