#pragma once

#include <QList>
#include <QSsl>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>

#include "MQTTLinkTarget.h"

// Turns TLinkTls into a socket's configuration and TLS trouble into words.

// The client side of a TLS session for aTls: peer verified against the CA
// file/folder given, or the system's store when none is; the ALPN names
// offered. False with the reason in anError when a file cannot be read or a
// name cannot be sent.
bool MakeLinkTlsConfiguration(const TLinkTls &aTls, QSslConfiguration &aConfig, QString &anError);

// Why the TLS session aSession does not do: ALPN names were offered and the
// broker selected none of them. Empty when it does.
QString AlpnRefusal(const TLinkTls &aTls, const QSslConfiguration &aSession);

// The certificate checks that failed, one clause each, naming the
// certificate by its subject's common name: certificate "x" (issued by "y"):
// not signed by a trusted CA. aPeer is the broker's own certificate.
QString DescribeSslErrors(const QList<QSslError> &anErrors, const QSslCertificate &aPeer, const QString &aHost);

// What a TLS alert from the broker means to the user; empty for alerts that
// say nothing about certificates.
QString DescribeTlsAlert(QSsl::AlertType aType, bool aClientCertSent);

// Only the host name check failed, which the insecure switch lets pass.
bool OnlyHostNameMismatch(const QList<QSslError> &anErrors);
