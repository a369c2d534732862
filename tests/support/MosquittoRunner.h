#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TestCertificates;

// Starts a private mosquitto on a free loopback port with a temporary config
// and stops it again. Plain POSIX, usable from any test.
class MosquittoRunner {
public:
  struct Options {
    // With users, anonymous logins are refused and these (name, password) pairs are accepted.
    std::vector<std::pair<std::string, std::string>> users;
    // Extra lines appended to the config.
    std::string extraConfig;
    // With a certificate file the listener speaks TLS only (PEM files).
    std::string tlsCaFile;
    std::string tlsCertFile;
    std::string tlsKeyFile;
    // Clients must present a certificate signed by tlsCaFile.
    bool tlsRequireCertificate = false;
    // Anonymous clients may neither subscribe to nor publish below secret/.
    // mosquitto's dynamic security plugin refuses both in the SUBACK or
    // PUBACK (its acl_file refuses neither); start() fails without it.
    bool guardSecret = false;
  };

  MosquittoRunner();
  explicit MosquittoRunner(Options options);
  ~MosquittoRunner();
  MosquittoRunner(const MosquittoRunner &) = delete;
  MosquittoRunner &operator=(const MosquittoRunner &) = delete;

  // Starts the broker and waits until it accepts connections. The first start
  // picks a free port; later starts reuse it. False with error() on failure.
  bool start();
  // SIGTERM and wait.
  void stop();
  // SIGKILL and wait: the broker vanishes without a goodbye.
  void kill();

  bool running() const { return FPid > 0; }
  uint16_t port() const { return FPort; }
  const std::string &error() const { return FError; }
  const std::string &logPath() const { return FLogPath; }

  // The installed broker, or $PELKO_MOSQUITTO.
  static std::string executable();
  // The installed dynamic security plugin; empty when there is none.
  static std::string dynamicSecurityPlugin();

private:
  bool writeConfig();
  void terminate(int signal);

  Options FOptions;
  std::string FDir;
  std::string FLogPath;
  std::string FError;
  uint16_t FPort = 0;
  pid_t FPid = -1;
};

// A TLS-only broker showing aServer's certificate from aCerts (aServer.crt
// and aServer.key, signed by ca.crt).
MosquittoRunner::Options TlsBrokerOptions(const TestCertificates &aCerts, const std::string &aServer,
                                          bool aRequireCertificate = false);
