/*
 * Builds a small set of test certificates by running the openssl tool through the shell in a fresh
 * temporary folder. The constructor does all the work in one chain, where each CA comes before the
 * certificates it signs; the first failing step leaves its text in FError and skips the rest. The
 * destructor removes the folder and its contents.
 */
#include "TestCertificates.h"

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

TestCertificates::TestCertificates() {
  char pattern[] = "/tmp/pelko-certs-XXXXXX";
  // mkdtemp writes the final name over the X's, so pattern has to be a writable array and not a
  // pointer to a literal.
  if (char *made = ::mkdtemp(pattern)) {
    FDir = made;
  } else {
    FError = "cannot create a temporary folder";
    return;
  }
  // Each step stops the chain with error() set when it fails.
  (void)(makeCa("ca", CaName) && makeSigned("server", "ca", "localhost", "DNS:localhost,IP:127.0.0.1", 2) &&
         makeSigned("elsewhere", "ca", "broker.example", "DNS:broker.example", 3) &&
         makeSigned("client", "ca", "pelko-client", "", 4) && makeCa("otherca", OtherCaName) &&
         makeSigned("otherclient", "otherca", "pelko-stranger", "", 5));
}

TestCertificates::~TestCertificates() {
  std::error_code ignored;
  if (!FDir.empty()) std::filesystem::remove_all(FDir, ignored);
}

bool TestCertificates::run(const std::string &aCommand) {
  // Each command overwrites the same openssl.log, so after a failure it holds the output of the
  // command that failed.
  const std::string command = "cd '" + FDir + "' && " + aCommand + " > openssl.log 2>&1";
  if (std::system(command.c_str()) == 0) return true;
  FError = "openssl failed: " + aCommand + " (see " + FDir + "/openssl.log)";
  return false;
}

// EC keys: quick to make, and both peers read them.
bool TestCertificates::makeCa(const std::string &aName, const std::string &aSubject) {
  return run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -keyout " + aName +
             ".key -out " + aName + ".crt -subj '/CN=" + aSubject + "'");
}

bool TestCertificates::makeSigned(const std::string &aName, const std::string &aCa, const std::string &aSubject,
                                  const std::string &aAltNames, int aSerial) {
  // The unnamed stream closes at the end of this statement, so the extension file is complete
  // before openssl reads it.
  std::ofstream(FDir + "/" + aName + ".ext")
      << (aAltNames.empty() ? "extendedKeyUsage=clientAuth\n" : "subjectAltName=" + aAltNames + "\n");
  return run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + aName + ".key -out " +
             aName + ".csr -subj '/CN=" + aSubject + "'") &&
         run("openssl x509 -req -in " + aName + ".csr -CA " + aCa + ".crt -CAkey " + aCa + ".key -set_serial " +
             std::to_string(aSerial) + " -days 2 -extfile " + aName + ".ext -out " + aName + ".crt");
}
