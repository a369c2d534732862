/*
 * Runs danted or tinyproxy out of a temporary folder, much as a test would use an installed proxy
 * but with files of its own. start() first asks unavailable() whether the programs are there, then
 * picks a port, has writeConfig() write the config for the chosen kind, spawns the proxy and waits
 * for the port to answer. The port is kept for later starts, and the files are rewritten each
 * time. FPid above 0 means running, and log() reads the file that both kinds of config name.
 */
#include "ProxyRunner.h"

#include "BrokerProcess.h"
#include "LoopbackPorts.h"

#include <crypt.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

const char *const Danted = "/usr/sbin/danted";
const char *const Tinyproxy = "/usr/bin/tinyproxy";
// Lets dante check a login against a passwd and shadow file of the test's own,
// instead of the system's accounts.
const char *const NssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";

bool Executable(const char *aPath) { return ::access(aPath, X_OK) == 0; }

std::string ReadFile(const std::string &aPath) {
  std::ifstream in(aPath);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The passwd lines of the accounts dante switches to, and of aUser.
std::string PasswdLines(const std::string &aUser) {
  std::string lines;
  std::ifstream in("/etc/passwd");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("root:", 0) == 0 || line.rfind("nobody:", 0) == 0) lines += line + "\n";
  // The x sends the password check to the shadow file, where writeConfig() puts the hash. The
  // group ID 4242 must match the user's line in the group file.
  return lines + aUser + ":x:4242:4242::/nonexistent:/usr/sbin/nologin\n";
}

}  // namespace

ProxyRunner::ProxyRunner(Options options) : FOptions(std::move(options)) {
  char pattern[] = "/tmp/pelko-proxy-XXXXXX";
  if (char *made = ::mkdtemp(pattern)) FDir = made;
  // tinyproxy, run as root, writes its log as nobody.
  ::chmod(FDir.c_str(), 0755);
}

ProxyRunner::~ProxyRunner() {
  stop();
  if (!FDir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(FDir, ignored);
  }
}

std::string ProxyRunner::unavailable(const Options &options) {
  if (options.kind == Kind::Http) return Executable(Tinyproxy) ? "" : "tinyproxy is not installed";
  if (!Executable(Danted)) return "dante-server (danted) is not installed";
  // The wrapper library matters just for a SOCKS5 login; without a user danted runs without it.
  if (!options.user.empty() && ::access(NssWrapper, R_OK) != 0) return "libnss-wrapper is not installed";
  return "";
}

std::string ProxyRunner::log() const { return ReadFile(FDir + "/proxy.log"); }

bool ProxyRunner::writeConfig() {
  const bool root = ::geteuid() == 0;
  // The log is created here and made writable for everyone, because a proxy running as nobody
  // could not create a file in this folder. Opening it also empties it, so log() starts afresh
  // with each start.
  const std::string logPath = FDir + "/proxy.log";
  { std::ofstream(logPath).flush(); }
  ::chmod(logPath.c_str(), 0666);
  std::ofstream conf(FDir + "/proxy.conf");
  if (FOptions.kind == Kind::Socks5) {
    conf << "logoutput: " << logPath << "\n"
         << "internal: 127.0.0.1 port = " << FPort << "\n"
         << "external: 127.0.0.1\n"
         << "clientmethod: none\n"
         << "socksmethod: " << (FOptions.user.empty() ? "none" : "username") << "\n";
    if (root) conf << "user.privileged: root\nuser.unprivileged: nobody\n";
    conf << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
         << "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 log: error connect }\n";
    if (!FOptions.user.empty()) {
      std::ofstream(FDir + "/passwd") << PasswdLines(FOptions.user);
      std::ofstream(FDir + "/group") << "root:x:0:\nnogroup:x:65534:\n" << FOptions.user << ":x:4242:\n";
      // crypt_r needs this zeroed before its first use.
      struct crypt_data data {};
      const char *hash = ::crypt_r(FOptions.password.c_str(), "$6$pelkotest$", &data);
      // Failure comes back as null or, from libxcrypt, as a string starting with an asterisk.
      // Written to the shadow file, that would be a hash no password matches.
      if (!hash || hash[0] == '*') {
        FError = "cannot hash the proxy password";
        return false;
      }
      std::ofstream(FDir + "/shadow") << "root:*:19000:0:99999:7:::\n"
                                      << FOptions.user << ":" << hash << ":19000:0:99999:7:::\n";
    }
  } else {
    conf << "Port " << FPort << "\n"
         << "Listen 127.0.0.1\n"
         << "Timeout 60\n"
         << "LogFile \"" << logPath << "\"\n"
         << "LogLevel Connect\n"
         << "MaxClients 20\n"
         << "Allow 127.0.0.1\n"
         << "DisableViaHeader Yes\n";
    if (root) conf << "User nobody\nGroup nogroup\n";
    if (!FOptions.user.empty()) conf << "BasicAuth " << FOptions.user << " " << FOptions.password << "\n";
  }
  return bool(conf);
}

bool ProxyRunner::start() {
  if (FPid > 0) return true;
  const std::string missing = unavailable(FOptions);
  if (!missing.empty()) {
    FError = missing;
    return false;
  }
  if (FPort == 0) FPort = FreeLoopbackPort();
  if (FDir.empty() || FPort == 0 || !writeConfig()) {
    // Keeps the more exact message writeConfig() may have set.
    if (FError.empty()) FError = "cannot prepare the proxy's folder or port";
    return false;
  }
  const std::string conf = FDir + "/proxy.conf";
  std::vector<std::string> argv;
  if (FOptions.kind == Kind::Socks5) {
    // env sets the variables for the proxy alone and then replaces itself with danted, so the
    // process ID stays the same and a later signal reaches the proxy itself. Without a user argv
    // is still empty here and danted is started directly.
    if (!FOptions.user.empty())
      argv = {"/usr/bin/env", "LD_PRELOAD=" + std::string(NssWrapper), "NSS_WRAPPER_PASSWD=" + FDir + "/passwd",
              "NSS_WRAPPER_GROUP=" + FDir + "/group", "NSS_WRAPPER_SHADOW=" + FDir + "/shadow"};
    argv.insert(argv.end(), {Danted, "-f", conf, "-N", "1"});
  } else {
    // -d keeps tinyproxy in the foreground. As a daemon it would leave the started process behind,
    // and waiting for or signalling that process would miss the proxy.
    argv = {Tinyproxy, "-d", "-c", conf};
  }
  FPid = SpawnQuiet(argv, false, FError);
  if (FPid < 0) return false;
  switch (WaitUntilListening(FPid, FPort, std::chrono::seconds(10))) {
    case TStartWait::Listening: return true;
    case TStartWait::Exited: FError = "the proxy exited at once: " + log(); break;
    case TStartWait::TimedOut:
      FError = "the proxy did not listen within 10 s";
      // The process is still alive, and a later start() would take its FPid for a working proxy.
      stop();
      break;
  }
  return false;
}

void ProxyRunner::stop() { EndProcess(FPid, SIGTERM); }
