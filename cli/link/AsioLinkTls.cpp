/*
 * Prepares OpenSSL for a TLS client session and turns its failures into short texts.
 * MakeLinkTlsContext fills a context with trusted certificates, ALPN names and the client's
 * identity; PrepareLinkTlsSession then fits a session made from it to one host, before the
 * handshake. During the handshake NoteCertificateCheck keeps the first failed check in a
 * TTlsCheck; afterwards AlpnRefusal judges the protocol chosen and TlsErrorText words an error
 * code. Several failure paths empty OpenSSL's per-thread error queue, because a leftover entry
 * could be taken for the failure of a later call.
 */
#include "AsioLinkTls.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE *)>;

// aFile closes whatever it held before. aWhat names the file's role in the error, as in "cannot
// read the CA file ca.pem (No such file or directory)".
bool OpenFile(const std::string &aPath, const char *aWhat, FilePtr &aFile, std::string &anError) {
  aFile = FilePtr(std::fopen(aPath.c_str(), "rb"), &std::fclose);
  if (!aFile) {
    anError = std::string("cannot read the ") + aWhat + " " + aPath + " (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

// Adds every PEM certificate of aFile to aStore; how many.
int AddCertificates(FILE *aFile, X509_STORE *aStore) {
  int count = 0;
  // Null comes at the end of the file but also at a block that cannot be decoded, so the count
  // covers the certificates before that point.
  while (X509 *cert = PEM_read_X509(aFile, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(aStore, cert);  // a duplicate is no harm
    // The store holds a reference of its own, so ours is released whether or not the certificate
    // was added.
    X509_free(cert);
    ++count;
  }
  ERR_clear_error();  // the end of the file reads as an error
  return count;
}

bool ReadCaFile(const std::string &aPath, X509_STORE *aStore, std::string &anError) {
  FilePtr file(nullptr, &std::fclose);
  if (!OpenFile(aPath, "CA file", file, anError)) return false;
  if (AddCertificates(file.get(), aStore) == 0) {
    anError = "the CA file " + aPath + " holds no PEM certificate";
    return false;
  }
  return true;
}

bool ReadCaPath(const std::string &aPath, X509_STORE *aStore, std::string &anError) {
  std::error_code ec;
  if (!std::filesystem::is_directory(aPath, ec)) {
    anError = "the CA folder " + aPath + " does not exist";
    return false;
  }
  int count = 0;
  for (const auto &entry : std::filesystem::directory_iterator(aPath, ec)) {
    // File names do not matter here, unlike in a folder of hashed names. A file that cannot be
    // opened or holds no PEM certificate adds nothing: a bundle of 2 certificates beside a text
    // file gives a count of 2.
    if (!entry.is_regular_file(ec)) continue;
    FilePtr file(std::fopen(entry.path().c_str(), "rb"), &std::fclose);
    if (file) count += AddCertificates(file.get(), aStore);
  }
  if (count == 0) {
    anError = "the CA folder " + aPath + " holds no PEM certificate";
    return false;
  }
  return true;
}

// Never asks for a passphrase: an encrypted key is refused.
int NoPassphrase(char *, int, int, void *) { return 0; }

bool ReadClientIdentity(const TLinkTls &aTls, SSL_CTX *aContext, std::string &anError) {
  // No client certificate at all is a valid setup; only one path of the two is not.
  if (aTls.CertFile.empty() && aTls.KeyFile.empty()) return true;
  if (aTls.CertFile.empty() || aTls.KeyFile.empty()) {
    anError = "a client certificate needs both the certificate and its key";
    return false;
  }
  FilePtr file(nullptr, &std::fclose);
  // Opened only to report an unreadable file with the system's reason; OpenSSL opens both paths
  // again by itself below.
  if (!OpenFile(aTls.CertFile, "client certificate", file, anError)) return false;
  if (!OpenFile(aTls.KeyFile, "client key", file, anError)) return false;
  if (SSL_CTX_use_certificate_chain_file(aContext, aTls.CertFile.c_str()) != 1) {
    ERR_clear_error();
    anError = "the client certificate " + aTls.CertFile + " is not a PEM certificate";
    return false;
  }
  // Set before the key is read, since OpenSSL's default callback would stop to prompt at the
  // terminal.
  SSL_CTX_set_default_passwd_cb(aContext, &NoPassphrase);
  if (SSL_CTX_use_PrivateKey_file(aContext, aTls.KeyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(aContext) != 1) {
    ERR_clear_error();
    anError = "the client key " + aTls.KeyFile + " is not an unencrypted PEM key";
    return false;
  }
  return true;
}

// Joins the common names, so that "a" and "b" read "a b". A name without any falls back to
// OpenSSL's one-line form, cut to fit 256 bytes; null gives an empty text.
std::string NameText(X509_NAME *aName) {
  if (!aName) return {};
  std::string text;
  // The search goes on after index i, with -1 for the front, and gives a negative index when no
  // entry is left.
  for (int i = X509_NAME_get_index_by_NID(aName, NID_commonName, -1); i >= 0;
       i = X509_NAME_get_index_by_NID(aName, NID_commonName, i)) {
    unsigned char *utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(aName, i)));
    // A negative length means the conversion failed and allocated nothing, so there is nothing to
    // free.
    if (n < 0) continue;
    if (!text.empty()) text += ' ';
    text.append(reinterpret_cast<const char *>(utf8), static_cast<size_t>(n));
    OPENSSL_free(utf8);
  }
  if (text.empty()) {
    char line[256];
    X509_NAME_oneline(aName, line, sizeof line);
    text = line;
  }
  // A certificate's names are outside text: no control characters.
  for (char &c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

// The codes for a chain that does not lead to a trusted CA. CheckText gives them one wording, and
// NoteCertificateCheck picks the certificate to name by them.
bool Untrusted(int anError) {
  switch (anError) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED: return true;
    default: return false;
  }
}

std::string CheckText(int anError, const std::string &aHost) {
  if (Untrusted(anError)) return "not signed by a trusted CA";
  switch (anError) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return "not issued for the host name \"" + aHost + "\"";
    case X509_V_ERR_CERT_HAS_EXPIRED: return "expired";
    case X509_V_ERR_CERT_NOT_YET_VALID: return "not valid yet";
    case X509_V_ERR_CERT_REVOKED: return "revoked";
    default: return X509_verify_cert_error_string(anError);
  }
}

// The same alert is worded by whether a client certificate was configured: an unknown CA reads
// "did not accept" with one and "requires" without. An empty result leaves the wording to
// TlsErrorText.
std::string AlertText(int anAlert, bool aClientCertSent) {
  switch (anAlert) {
    case 116: return "the broker requires a client certificate";  // certificate_required
    case SSL3_AD_HANDSHAKE_FAILURE:
      return aClientCertSent ? "the broker refused the TLS handshake"
                             : "the broker refused the TLS handshake (a client certificate may be required)";
    case SSL3_AD_BAD_CERTIFICATE:
    case SSL3_AD_UNSUPPORTED_CERTIFICATE:
    case SSL3_AD_CERTIFICATE_UNKNOWN:
    case TLS1_AD_UNKNOWN_CA:
    case TLS1_AD_ACCESS_DENIED:
      return aClientCertSent ? "the broker did not accept the client certificate"
                             : "the broker requires a client certificate";
    case SSL3_AD_CERTIFICATE_EXPIRED: return "the broker found the client certificate expired";
    case SSL3_AD_CERTIFICATE_REVOKED: return "the broker found the client certificate revoked";
    case TLS1_AD_PROTOCOL_VERSION: return "the broker speaks no TLS version we offer";
    case TLS1_AD_NO_APPLICATION_PROTOCOL: return "the broker selected none of the ALPN protocols offered";
    default: return {};
  }
}

std::string Offered(const TLinkTls &aTls) {
  std::string names;
  for (const std::string &name : aTls.Alpn) names += (names.empty() ? "" : ", ") + name;
  return names;
}

}  // namespace

bool MakeLinkTlsContext(const TLinkTls &aTls, boost::asio::ssl::context &aContext, std::string &anError) {
  SSL_CTX *ctx = aContext.native_handle();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (aTls.CaFile.empty() && aTls.CaPath.empty()) {
    // The system's store as a folder of hashed names, read as certificates
    // are looked up: loading the whole bundle would take milliseconds.
    const char *dir = std::getenv(X509_get_default_cert_dir_env());
    const char *file = std::getenv(X509_get_default_cert_file_env());
    // A folder from the environment wins over the built-in one, and an empty value counts as
    // unset.
    const std::string folder = dir && *dir ? dir : X509_get_default_cert_dir();
    std::error_code ec;
    // A value that is not a single folder, such as the list "a:b", is left to OpenSSL's default
    // lookup, which reads the same variables. A system store that cannot be loaded is no error
    // here; the broker's chain then fails its check.
    if (!std::filesystem::is_directory(folder, ec)) {
      if (SSL_CTX_set_default_verify_paths(ctx) != 1) ERR_clear_error();
    } else {
      if (SSL_CTX_load_verify_dir(ctx, folder.c_str()) != 1) ERR_clear_error();
      if (file && *file && SSL_CTX_load_verify_file(ctx, file) != 1) ERR_clear_error();
    }
  } else {
    // Certificates given by the target replace the system's store; a file and a folder given
    // together fill the same store.
    X509_STORE *store = SSL_CTX_get_cert_store(ctx);
    if (!aTls.CaFile.empty() && !ReadCaFile(aTls.CaFile, store, anError)) return false;
    if (!aTls.CaPath.empty() && !ReadCaPath(aTls.CaPath, store, anError)) return false;
  }
  if (!aTls.Alpn.empty()) {
    // The wire form puts a length byte before a name, hence the limit of 255: "mqtt" becomes 5
    // bytes, a 4 and then its letters.
    std::string wire;
    for (const std::string &name : aTls.Alpn) {
      if (name.empty() || name.size() > 255) {
        anError = "an ALPN protocol name has 1 to 255 bytes";
        return false;
      }
      wire.push_back(static_cast<char>(name.size()));
      wire += name;
    }
    // This call returns 0 on success, the reverse of the other OpenSSL setters here.
    if (SSL_CTX_set_alpn_protos(ctx, reinterpret_cast<const unsigned char *>(wire.data()),
                                static_cast<unsigned>(wire.size())) != 0) {
      anError = "the ALPN protocol names cannot be sent";
      return false;
    }
  }
  return ReadClientIdentity(aTls, ctx, anError);
}

bool PrepareLinkTlsSession(SSL *aSsl, const std::string &aHost, bool aInsecure, std::string &anError) {
  boost::system::error_code ec;
  // Parsed only to tell an address from a name: SNI carries DNS names alone, and a certificate
  // lists addresses apart from names, so the two need different checks.
  boost::asio::ip::make_address(aHost, ec);
  const bool address = !ec;
  if (!address && !aHost.empty() && SSL_set_tlsext_host_name(aSsl, aHost.c_str()) != 1) {
    ERR_clear_error();
    anError = "the host name \"" + aHost + "\" cannot be sent in the TLS handshake";
    return false;
  }
  // Only the match between certificate and host is left out; the verify mode set on the context
  // stays as it is.
  if (aInsecure) return true;
  X509_VERIFY_PARAM *param = SSL_get0_param(aSsl);
  const int set = address ? X509_VERIFY_PARAM_set1_ip_asc(param, aHost.c_str())
                          : X509_VERIFY_PARAM_set1_host(param, aHost.c_str(), aHost.size());
  if (set != 1) {
    ERR_clear_error();
    anError = "the host name \"" + aHost + "\" cannot be checked";
    return false;
  }
  // "*.example.com" still matches "a.example.com", but "a*.example.com" no longer does.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return true;
}

bool NoteCertificateCheck(bool aPreverified, X509_STORE_CTX *aContext, const std::string &aHost, TTlsCheck &aCheck) {
  if (aPreverified) return true;
  // Checks can fail more than once in a handshake; the first text stands.
  if (aCheck.Failed) return false;
  const int error = X509_STORE_CTX_get_error(aContext);
  // An untrusted chain is told by the broker's own certificate.
  X509 *cert = Untrusted(error) && X509_STORE_CTX_get0_cert(aContext) ? X509_STORE_CTX_get0_cert(aContext)
                                                                      : X509_STORE_CTX_get_current_cert(aContext);
  std::string clause;
  // Without a certificate at hand the text is the bare reason, such as "expired".
  if (cert)
    clause = "certificate \"" + NameText(X509_get_subject_name(cert)) + "\" (issued by \"" +
             NameText(X509_get_issuer_name(cert)) + "\"): ";
  aCheck.Failed = true;
  aCheck.Text = clause + CheckText(error, aHost);
  return false;
}

std::string AlpnRefusal(const TLinkTls &aTls, SSL *aSsl) {
  if (aTls.Alpn.empty()) return {};
  const unsigned char *data = nullptr;
  unsigned length = 0;
  SSL_get0_alpn_selected(aSsl, &data, &length);
  // With nothing selected data is null and the string empty, which counts as a refusal too: a
  // broker that ignores ALPN ends up here like one that picks a name not offered.
  const std::string chosen(reinterpret_cast<const char *>(data), data ? length : 0);
  if (!chosen.empty() && std::find(aTls.Alpn.begin(), aTls.Alpn.end(), chosen) != aTls.Alpn.end()) return {};
  return "the broker selected none of the ALPN protocols offered (" + Offered(aTls) + ")";
}

std::string TlsErrorText(const boost::system::error_code &anError, const TLinkTls &aTls) {
  // Error numbers mean something only within their category, so a socket error is turned away
  // before its value is unpacked as OpenSSL's.
  if (anError.category() != boost::asio::error::get_ssl_category()) return {};
  const int reason = ERR_GET_REASON(static_cast<unsigned long>(anError.value()));
  // Alerts from the broker: SSL_AD_REASON_OFFSET plus the alert's number.
  if (reason >= SSL_AD_REASON_OFFSET && reason < SSL_AD_REASON_OFFSET + 256) {
    // The offset is 1000, so reason 1048 is alert 48, unknown CA; with no CertFile it reads "the
    // broker requires a client certificate".
    const int alert = reason - SSL_AD_REASON_OFFSET;
    std::string text = AlertText(alert, !aTls.CertFile.empty());
    if (alert == TLS1_AD_NO_APPLICATION_PROTOCOL) return text + " (" + Offered(aTls) + ")";
    if (!text.empty()) return text;
    const char *what = SSL_alert_desc_string_long(alert);
    return std::string("the broker ended the TLS session (") + (what ? what : "alert") + ")";
  }
  const char *what = ERR_reason_error_string(static_cast<unsigned long>(anError.value()));
  return std::string("TLS error: ") + (what ? what : anError.message());
}

bool TlsTruncated(const boost::system::error_code &anError) {
  return anError == boost::asio::ssl::error::stream_truncated;
}
