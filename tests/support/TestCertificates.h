#pragma once

#include <string>

// A throw-away PKI made with the openssl tool in a temporary folder: a CA, a
// server certificate for localhost and 127.0.0.1, one for another host name,
// a client certificate, and a second CA nobody trusts with a client
// certificate of its own. Keys are unencrypted PEM.
class TestCertificates {
public:
  TestCertificates();
  ~TestCertificates();
  TestCertificates(const TestCertificates &) = delete;
  TestCertificates &operator=(const TestCertificates &) = delete;

  // False with error() when openssl failed.
  bool ok() const { return FError.empty(); }
  const std::string &error() const { return FError; }
  const std::string &dir() const { return FDir; }

  // "<dir>/<name>": ca.crt, server.crt/.key (CN localhost), elsewhere.crt/.key
  // (CN and only name broker.example), client.crt/.key, otherca.crt,
  // otherclient.crt/.key (signed by otherca).
  std::string path(const std::string &aName) const { return FDir + "/" + aName; }

  static constexpr const char *CaName = "Pelko Test CA";
  static constexpr const char *OtherCaName = "Pelko Other CA";

private:
  bool run(const std::string &aCommand);
  bool makeCa(const std::string &aName, const std::string &aSubject);
  bool makeSigned(const std::string &aName, const std::string &aCa, const std::string &aSubject,
                  const std::string &aAltNames, int aSerial);

  std::string FDir;
  std::string FError;
};
