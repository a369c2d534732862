#pragma once

#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>

#include <openssl/ssl.h>

#include <string>

#include "MQTTLinkTarget.h"

// Turns TLinkTls into an OpenSSL context and session, and TLS trouble into
// words (the same words as the window's link).

// The first failed certificate check of a handshake, as the verify callback saw it.
struct TTlsCheck {
  bool Failed = false;
  std::string Text;  // certificate "x" (issued by "y"): not signed by a trusted CA
};

// The client side for aTls: the peer verified against the CA file and folder
// given, or the system's store when neither is; the client certificate and
// its key; the ALPN names offered. False with the reason in anError when a
// file cannot be read or a name cannot be sent.
bool MakeLinkTlsContext(const TLinkTls &aTls, boost::asio::ssl::context &aContext, std::string &anError);

// Readies aSsl for aHost: SNI for a name, the host-name check unless
// aInsecure; failed checks are noted in aCheck and end the handshake.
bool PrepareLinkTlsSession(SSL *aSsl, const std::string &aHost, bool aInsecure, std::string &anError);

// Records the first failed check of a verify callback's context; the
// callback's verdict.
bool NoteCertificateCheck(bool aPreverified, X509_STORE_CTX *aContext, const std::string &aHost, TTlsCheck &aCheck);

// Why the session of aSsl does not do: ALPN names were offered and the
// broker selected none of them. Empty when it does.
std::string AlpnRefusal(const TLinkTls &aTls, SSL *aSsl);

// The words for a TLS error code: an alert from the broker, or OpenSSL's
// reason. Empty when anError is no TLS error.
std::string TlsErrorText(const boost::system::error_code &anError, const TLinkTls &aTls);

// anError says the peer closed the connection without TLS's close_notify.
bool TlsTruncated(const boost::system::error_code &anError);
