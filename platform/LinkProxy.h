#pragma once

#include <QAbstractSocket>
#include <QNetworkProxy>
#include <QString>

#include "MQTTLinkTarget.h"

// Turns TLinkProxy into the proxy of a Qt socket, and names it in a log line.

// The proxy an attempt to aTarget goes through: none; the system's (the
// desktop's settings or the environment, as Qt reads them) for the broker's
// address; SOCKS5, which resolves the broker's name itself; or HTTP CONNECT.
QNetworkProxy LinkProxyOf(const TLinkTarget &aTarget);

// "the SOCKS5 proxy host:port": the kind, host and port, never the user or
// the password. Empty for no proxy.
QString ProxyName(const QNetworkProxy &aProxy);

// An error that only a proxy reports.
bool ProxyError(QAbstractSocket::SocketError anError);
