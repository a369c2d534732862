/*
 * Picks the proxy an attempt to a broker goes through and words it for a log line. A proxy set by
 * the user is built straight from the target's fields, while the system setting is asked of Qt for
 * the broker's address and cut down to a kind that can carry a raw byte stream. Nothing is kept
 * between calls, so each result depends on the arguments and, for the system setting, on what Qt
 * reports at that moment.
 */
#include "LinkProxy.h"

#include <QHostAddress>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QUrl>

namespace {

QString Text(const std::string &aText) { return QString::fromUtf8(aText.data(), static_cast<qsizetype>(aText.size())); }

// The system's proxy for the broker's address, as a WebSocket or a plain TCP connection.
QNetworkProxy SystemProxy(const TLinkTarget &aTarget) {
  const QString host = Text(aTarget.Host);
  QNetworkProxyQuery query;
  if (aTarget.WebSocket) {
    QUrl url;
    // The query uses the http and https schemes because proxy settings are commonly kept per web
    // scheme, and a WebSocket starts as an HTTP request.
    url.setScheme(aTarget.Tls.Enabled ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(host);
    url.setPort(aTarget.Port);
    query = QNetworkProxyQuery(url);
  } else {
    query = QNetworkProxyQuery(host, aTarget.Port, QStringLiteral("mqtt"), QNetworkProxyQuery::TcpSocket);
  }
  // Qt lists the candidates in order of preference, so the first usable one wins. Kinds that
  // cannot carry this connection are passed over: an FTP caching proxy followed by SOCKS5 gives
  // the SOCKS5 one.
  for (const QNetworkProxy &proxy : QNetworkProxyFactory::systemProxyForQuery(query)) {
    switch (proxy.type()) {
      case QNetworkProxy::NoProxy:
      case QNetworkProxy::Socks5Proxy: return proxy;
      case QNetworkProxy::HttpProxy:
      case QNetworkProxy::HttpCachingProxy: {
        // A byte stream needs a tunnel: CONNECT.
        QNetworkProxy tunnel(QNetworkProxy::HttpProxy, proxy.hostName(), proxy.port(), proxy.user(), proxy.password());
        return tunnel;
      }
      default: break;
    }
  }
  // NoProxy is spelled out because a default-constructed QNetworkProxy means the application's
  // default proxy, not a direct connection.
  return QNetworkProxy(QNetworkProxy::NoProxy);
}

}  // namespace

QNetworkProxy LinkProxyOf(const TLinkTarget &aTarget) {
  const TLinkProxy &p = aTarget.Proxy;
  switch (p.Kind) {
    case TLinkProxyKind::None: break;
    case TLinkProxyKind::System: return SystemProxy(aTarget);
    case TLinkProxyKind::Socks5:
    case TLinkProxyKind::Http: {
      QNetworkProxy proxy(p.Kind == TLinkProxyKind::Socks5 ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy,
                          Text(p.Host), p.Port, Text(p.User), Text(p.Password));
      // The proxy resolves the broker's name, and tunnels the bytes.
      proxy.setCapabilities(proxy.capabilities() | QNetworkProxy::HostNameLookupCapability |
                            QNetworkProxy::TunnelingCapability);
      return proxy;
    }
  }
  return QNetworkProxy(QNetworkProxy::NoProxy);
}

// Type SOCKS5, host ::1 and port 1080 give "the SOCKS5 proxy [::1]:1080", while a host name stays
// without brackets.
QString ProxyName(const QNetworkProxy &aProxy) {
  QString kind;
  switch (aProxy.type()) {
    case QNetworkProxy::Socks5Proxy: kind = QStringLiteral("SOCKS5"); break;
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy: kind = QStringLiteral("HTTP"); break;
    default: return {};
  }
  // An IPv6 address in brackets, so that the port stands apart.
  const QString host = QHostAddress(aProxy.hostName()).protocol() == QAbstractSocket::IPv6Protocol
                           ? QLatin1Char('[') + aProxy.hostName() + QLatin1Char(']')
                           : aProxy.hostName();
  return QStringLiteral("the %1 proxy %2:%3").arg(kind, host).arg(aProxy.port());
}

bool ProxyError(QAbstractSocket::SocketError anError) {
  switch (anError) {
    case QAbstractSocket::ProxyAuthenticationRequiredError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError: return true;
    default: return false;
  }
}
