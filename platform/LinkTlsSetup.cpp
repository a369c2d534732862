/*
 * Builds the TLS configuration of a broker connection before it starts, and turns what goes wrong
 * during and after the handshake into text for the user. The file readers fail early with a reason
 * in anError, and the client identity is added last, once the CA list and the ALPN names are in
 * place. The describing functions keep no state: they work from the errors, alert or session
 * configuration handed to them.
 */
#include "LinkTlsSetup.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>

#include <algorithm>

namespace {

QString Path(const std::string &aPath) { return QString::fromStdString(aPath); }

// aWhat names the file's role in the error text, so one reader serves CA, certificate and key
// files alike. When the file does not open, aBytes is left as it was.
bool ReadFile(const QString &aPath, const char *aWhat, QByteArray &aBytes, QString &anError) {
  QFile file(aPath);
  if (!file.open(QIODevice::ReadOnly)) {
    anError = QStringLiteral("cannot read the %1 %2 (%3)").arg(aWhat, aPath, file.errorString());
    return false;
  }
  aBytes = file.readAll();
  return true;
}

// A bundle with several certificates adds them all. Text that is not PEM parses to an empty list
// just as an empty file does, so the one check catches both, and aCas is then left unchanged.
bool ReadCaFile(const QString &aPath, QList<QSslCertificate> &aCas, QString &anError) {
  QByteArray pem;
  if (!ReadFile(aPath, "CA file", pem, anError)) return false;
  const QList<QSslCertificate> cas = QSslCertificate::fromData(pem, QSsl::Pem);
  if (cas.isEmpty()) {
    anError = QStringLiteral("the CA file %1 holds no PEM certificate").arg(aPath);
    return false;
  }
  aCas += cas;
  return true;
}

bool ReadCaPath(const QString &aPath, QList<QSslCertificate> &aCas, QString &anError) {
  const QDir dir(aPath);
  if (!dir.exists()) {
    anError = QStringLiteral("the CA folder %1 does not exist").arg(aPath);
    return false;
  }
  // Files that do not open are skipped, and those without a PEM certificate add nothing, so a
  // stray text file in the folder does not fail the attempt.
  for (const QString &name : dir.entryList(QDir::Files | QDir::Readable)) {
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::ReadOnly)) aCas += QSslCertificate::fromData(file.readAll(), QSsl::Pem);
  }
  if (aCas.isEmpty()) {
    anError = QStringLiteral("the CA folder %1 holds no PEM certificate").arg(aPath);
    return false;
  }
  return true;
}

// No certificate and no key means the client sends no identity, which is a success; one without
// the other is an error. aConfig is changed only after both files have been read and parsed, so a
// failure here leaves it without half an identity.
bool ReadClientIdentity(const TLinkTls &aTls, QSslConfiguration &aConfig, QString &anError) {
  if (aTls.CertFile.empty() && aTls.KeyFile.empty()) return true;
  if (aTls.CertFile.empty() || aTls.KeyFile.empty()) {
    anError = QStringLiteral("a client certificate needs both the certificate and its key");
    return false;
  }
  QByteArray certPem;
  QByteArray keyPem;
  if (!ReadFile(Path(aTls.CertFile), "client certificate", certPem, anError) ||
      !ReadFile(Path(aTls.KeyFile), "client key", keyPem, anError))
    return false;
  const QList<QSslCertificate> chain = QSslCertificate::fromData(certPem, QSsl::Pem);
  if (chain.isEmpty()) {
    anError = QStringLiteral("the client certificate %1 is not a PEM certificate").arg(Path(aTls.CertFile));
    return false;
  }
  QSslKey key;
  // QSslKey has to be told the algorithm and comes out null when the data does not fit, so the
  // kinds are tried in turn: an EC key fails as RSA, loads as EC and ends the loop. No passphrase
  // is given, so an encrypted key stays null.
  for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
    key = QSslKey(keyPem, algorithm, QSsl::Pem);
    if (!key.isNull()) break;
  }
  if (key.isNull()) {
    anError = QStringLiteral("the client key %1 is not an unencrypted PEM key").arg(Path(aTls.KeyFile));
    return false;
  }
  // The client's own certificate has to stand first in the file, with any intermediates after it.
  // The whole list is set only when there are some, so that the broker can build the path to a CA
  // it knows.
  aConfig.setLocalCertificate(chain.first());
  if (chain.size() > 1) aConfig.setLocalCertificateChain(chain);
  aConfig.setPrivateKey(key);
  return true;
}

// A subject may carry several common names, which are joined by spaces, or none at all, and then
// Qt's display name stands in.
QString Name(const QSslCertificate &aCert) {
  const QStringList cn = aCert.subjectInfo(QSslCertificate::CommonName);
  return cn.isEmpty() ? aCert.subjectDisplayName() : cn.join(QLatin1Char(' '));
}

QString IssuerName(const QSslCertificate &aCert) {
  const QStringList cn = aCert.issuerInfo(QSslCertificate::CommonName);
  return cn.isEmpty() ? aCert.issuerDisplayName() : cn.join(QLatin1Char(' '));
}

// A failed trust check, whichever certificate of the chain it was found on.
bool Untrusted(QSslError::SslError anError) {
  switch (anError) {
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted: return true;
    default: return false;
  }
}

// The trust errors share one wording, which lets DescribeSslErrors fold them into a single clause.
// Errors without a wording of their own fall back to Qt's text.
QString Check(const QSslError &anError, const QString &aHost) {
  if (Untrusted(anError.error())) return QStringLiteral("not signed by a trusted CA");
  switch (anError.error()) {
    case QSslError::HostNameMismatch: return QStringLiteral("not issued for the host name \"%1\"").arg(aHost);
    case QSslError::CertificateExpired: return QStringLiteral("expired");
    case QSslError::CertificateNotYetValid: return QStringLiteral("not valid yet");
    case QSslError::CertificateRevoked: return QStringLiteral("revoked");
    default: return anError.errorString();
  }
}

}  // namespace

// aConfig is replaced from the first step on, so after a false return it may be half built and
// must not be used. The Insecure switch is not read here: the peer is verified either way, and a
// host name mismatch still gets reported as an error.
bool MakeLinkTlsConfiguration(const TLinkTls &aTls, QSslConfiguration &aConfig, QString &anError) {
  aConfig = QSslConfiguration::defaultConfiguration();
  aConfig.setPeerVerifyMode(QSslSocket::VerifyPeer);
  if (!aTls.CaFile.empty() || !aTls.CaPath.empty()) {
    // File and folder add to one list, so giving both trusts the certificates of both.
    QList<QSslCertificate> cas;
    if (!aTls.CaFile.empty() && !ReadCaFile(Path(aTls.CaFile), cas, anError)) return false;
    if (!aTls.CaPath.empty() && !ReadCaPath(Path(aTls.CaPath), cas, anError)) return false;
    aConfig.setCaCertificates(cas);  // instead of the system's store
  }
  if (!aTls.Alpn.empty()) {
    QList<QByteArray> protocols;
    for (const std::string &name : aTls.Alpn) {
      // ALPN sends each name behind a one-byte length and forbids empty names, so 255 bytes pass
      // and 256 do not. The count is of bytes, not characters. One bad name fails the whole
      // configuration.
      if (name.empty() || name.size() > 255) {
        anError = QStringLiteral("an ALPN protocol name has 1 to 255 bytes");
        return false;
      }
      protocols.append(QByteArray::fromStdString(name));
    }
    aConfig.setAllowedNextProtocols(protocols);
  }
  return ReadClientIdentity(aTls, aConfig, anError);
}

// Call it once the handshake is done, with the socket's current configuration, because the outcome
// of the negotiation is not known earlier. A broker that ignores ALPN completes the handshake
// without choosing a name, and that counts as a refusal too: with "mqtt" offered, the text ends in
// "(mqtt)".
QString AlpnRefusal(const TLinkTls &aTls, const QSslConfiguration &aSession) {
  if (aTls.Alpn.empty()) return {};
  const QByteArray chosen = aSession.nextNegotiatedProtocol();
  if (aSession.nextProtocolNegotiationStatus() == QSslConfiguration::NextProtocolNegotiationNegotiated &&
      std::find(aTls.Alpn.begin(), aTls.Alpn.end(), chosen.toStdString()) != aTls.Alpn.end())
    return {};
  QStringList offered;
  for (const std::string &name : aTls.Alpn) offered << QString::fromStdString(name);
  return QStringLiteral("the broker selected none of the ALPN protocols offered (%1)")
      .arg(offered.join(QStringLiteral(", ")));
}

QString DescribeSslErrors(const QList<QSslError> &anErrors, const QSslCertificate &aPeer, const QString &aHost) {
  QStringList clauses;
  for (const QSslError &e : anErrors) {
    // An untrusted chain is told by the broker's own certificate.
    const QSslCertificate &cert = Untrusted(e.error()) && !aPeer.isNull() ? aPeer : e.certificate();
    QString clause;
    if (!cert.isNull())
      clause = QStringLiteral("certificate \"%1\" (issued by \"%2\"): ").arg(Name(cert), IssuerName(cert));
    clause += Check(e, aHost);
    // OpenSSL tends to report one untrusted chain as several errors. A missing local issuer and an
    // unverifiable first certificate both become "not signed by a trusted CA" on the same
    // certificate, and the second is dropped here. An expired certificate in the same list still
    // adds its own clause after "; ".
    if (!clauses.contains(clause)) clauses << clause;
  }
  return clauses.join(QStringLiteral("; "));
}

// The same alert reads differently depending on whether a client certificate was sent: without
// one, a complaint about certificates can only mean that the broker wants one.
QString DescribeTlsAlert(QSsl::AlertType aType, bool aClientCertSent) {
  switch (aType) {
    case QSsl::AlertType::CertificateRequired: return QStringLiteral("the broker requires a client certificate");
    // Before TLS 1.3 there was no alert of its own for a missing client certificate, and servers
    // answer with this general one, hence the hint when none was sent.
    case QSsl::AlertType::HandshakeFailure:
      return aClientCertSent
                 ? QStringLiteral("the broker refused the TLS handshake")
                 : QStringLiteral("the broker refused the TLS handshake (a client certificate may be required)");
    case QSsl::AlertType::BadCertificate:
    case QSsl::AlertType::UnsupportedCertificate:
    case QSsl::AlertType::CertificateUnknown:
    case QSsl::AlertType::UnknownCa:
    case QSsl::AlertType::AccessDenied:
      return aClientCertSent ? QStringLiteral("the broker did not accept the client certificate")
                             : QStringLiteral("the broker requires a client certificate");
    case QSsl::AlertType::CertificateExpired: return QStringLiteral("the broker found the client certificate expired");
    case QSsl::AlertType::CertificateRevoked: return QStringLiteral("the broker found the client certificate revoked");
    case QSsl::AlertType::ProtocolVersion: return QStringLiteral("the broker speaks no TLS version we offer");
    case QSsl::AlertType::NoApplicationProtocol:
      return QStringLiteral("the broker selected none of the ALPN protocols offered");
    default: return {};
  }
}

// An empty list gives false, so that true always stands for a mismatch that was really reported. A
// mismatch together with a self-signed certificate gives false as well.
bool OnlyHostNameMismatch(const QList<QSslError> &anErrors) {
  for (const QSslError &e : anErrors)
    if (e.error() != QSslError::HostNameMismatch) return false;
  return !anErrors.isEmpty();
}
