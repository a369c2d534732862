/*
 * Runs a mosquitto broker out of a temporary folder that holds its config, password file, plugin
 * rules and log. The constructor makes the folder; start() picks a port, has writeConfig() write
 * the files, spawns the broker and waits for the port to answer. The files are written anew at
 * each start, while the port and folder stay the same for the object's life. FPid above 0 marks a
 * running broker, and stop(), kill() and a timed-out start all end it through terminate().
 */
#include "MosquittoRunner.h"

#include "BrokerProcess.h"
#include "LoopbackPorts.h"
#include "TestCertificates.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// Runs a tool with its output discarded and returns its exit code. A failed fork or a death by
// signal gives -1 and a failed exec 127, so comparing with 0 covers each failure.
int runAndWait(const std::vector<std::string> &argv) {
  // Built before the fork: the child of a threaded process must not allocate.
  std::vector<char *> args;
  // The pointers borrow from argv, which must stay unchanged until the exec; execv does not write
  // through them.
  for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      ::dup2(devnull, STDOUT_FILENO);
      ::dup2(devnull, STDERR_FILENO);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  // A signal handled in this process can interrupt the wait; without the retry the child would
  // stay unreaped and status would still be 0, which reads as success.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Looks beside the broker first, so a broker named by $PELKO_MOSQUITTO gets the tool of its own
// installation: for /opt/m/sbin/mosquitto that is /opt/m/sbin, then /usr/bin and /usr/sbin.
std::string siblingTool(const std::string &broker, const char *name) {
  namespace fs = std::filesystem;
  for (const fs::path &dir : {fs::path(broker).parent_path(), fs::path("/usr/bin"), fs::path("/usr/sbin")}) {
    fs::path candidate = dir / name;
    if (fs::exists(candidate)) return candidate.string();
  }
  return name;
}

}  // namespace

MosquittoRunner::MosquittoRunner() : MosquittoRunner(Options{}) {}

MosquittoRunner::MosquittoRunner(Options options) : FOptions(std::move(options)) {
  char pattern[] = "/tmp/pelko-mosquitto-XXXXXX";
  // On failure FDir stays empty; start() reports that, and the destructor then has nothing to
  // delete.
  if (char *made = ::mkdtemp(pattern)) FDir = made;
  FLogPath = FDir + "/mosquitto.log";
}

MosquittoRunner::~MosquittoRunner() {
  stop();
  if (!FDir.empty()) {
    // With an error_code remove_all reports a failed deletion there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(FDir, ignored);
  }
}

std::string MosquittoRunner::executable() {
  if (const char *env = std::getenv("PELKO_MOSQUITTO"); env && *env) return env;
  for (const char *path : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto", "/usr/local/sbin/mosquitto"})
    if (::access(path, X_OK) == 0) return path;
  return "mosquitto";
}

std::string MosquittoRunner::dynamicSecurityPlugin() {
  const std::string name = "mosquitto_dynamic_security.so";
  std::vector<std::filesystem::path> dirs{"/usr/lib", "/usr/local/lib"};
  std::error_code error;
  // Covers the folders one level down, such as /usr/lib/x86_64-linux-gnu, where multiarch systems
  // keep libraries. If /usr/lib cannot be read, the loop runs zero times.
  for (const auto &entry : std::filesystem::directory_iterator("/usr/lib", error))
    if (entry.is_directory(error)) dirs.push_back(entry.path());
  for (const auto &dir : dirs)
    if (::access((dir / name).c_str(), R_OK) == 0) return (dir / name).string();
  return {};
}

bool MosquittoRunner::writeConfig() {
  const std::string passwordFile = FDir + "/passwords";
  if (!FOptions.users.empty()) {
    std::filesystem::remove(passwordFile);
    const std::string tool = siblingTool(executable(), "mosquitto_passwd");
    bool first = true;
    for (const auto &[user, password] : FOptions.users) {
      std::vector<std::string> argv{tool};
      // -c creates the file and overwrites an existing one, so it goes with the first user alone;
      // passed again for the second, it would drop the first.
      if (first) argv.push_back("-c");
      argv.insert(argv.end(), {"-b", passwordFile, user, password});
      if (runAndWait(argv) != 0) {
        FError = "mosquitto_passwd failed for user " + user;
        return false;
      }
      first = false;
    }
    ::chmod(passwordFile.c_str(), 0600);
  }

  std::ofstream conf(FDir + "/mosquitto.conf");
  conf << "listener " << FPort << " 127.0.0.1\n"
       << "persistence false\n"
       << "log_dest file " << FLogPath << "\n"
       << "log_type all\n"
       << "max_keepalive 65535\n";
  // The certificate path alone switches TLS on; the CA and key paths are written with it and must
  // be set too.
  if (!FOptions.tlsCertFile.empty())
    conf << "cafile " << FOptions.tlsCaFile << "\ncertfile " << FOptions.tlsCertFile << "\nkeyfile "
         << FOptions.tlsKeyFile << "\nrequire_certificate " << (FOptions.tlsRequireCertificate ? "true" : "false")
         << "\n";
  // Run as whoever starts us; as root mosquitto would otherwise switch to its own user.
  if (::geteuid() == 0) conf << "user root\n";
  if (FOptions.users.empty())
    conf << "allow_anonymous true\n";
  else
    conf << "allow_anonymous false\npassword_file " << passwordFile << "\n";
  if (FOptions.guardSecret) {
    const std::string plugin = dynamicSecurityPlugin();
    if (plugin.empty()) {
      FError = "mosquitto's dynamic security plugin is not installed";
      return false;
    }
    const std::string rules = FDir + "/dynsec.json";
    // The defaults allow everything and the guest role takes the secret/ tree away: a publish to
    // secret/a is refused, one to other/a falls through to the default. The temporary stream
    // closes at the end of the statement, so the rules are on disk before the broker starts.
    std::ofstream(rules) << R"({
  "defaultACLAccess": {"publishClientSend": true, "publishClientReceive": true, "subscribe": true,
                       "unsubscribe": true},
  "clients": [],
  "groups": [{"groupname": "anonymous", "roles": [{"rolename": "guest"}]}],
  "anonymousGroup": "anonymous",
  "roles": [{"rolename": "guest", "acls": [
    {"acltype": "subscribePattern", "topic": "secret/#", "priority": 0, "allow": false},
    {"acltype": "publishClientSend", "topic": "secret/#", "priority": 0, "allow": false}]}]
})";
    conf << "plugin " << plugin << "\nplugin_opt_config_file " << rules << "\n";
  }
  conf << FOptions.extraConfig << "\n";
  return bool(conf);
}

bool MosquittoRunner::start() {
  if (running()) return true;
  if (FDir.empty()) {
    FError = "cannot create a temporary folder";
    return false;
  }
  if (FPort == 0) FPort = FreeLoopbackPort();
  if (FPort == 0) {
    FError = "no free loopback port";
    return false;
  }
  if (!writeConfig()) return false;

  const std::string broker = executable();
  const std::string conf = FDir + "/mosquitto.conf";
  FPid = SpawnQuiet({broker, "-c", conf}, false, FError);
  if (FPid < 0) return false;

  // A restart on the same port may have to wait for the old socket to go.
  switch (WaitUntilListening(FPid, FPort, std::chrono::seconds(10))) {
    case TStartWait::Listening: return true;
    case TStartWait::Exited: FError = "mosquitto exited at start (" + broker + "), see " + FLogPath; return false;
    case TStartWait::TimedOut: break;
  }
  FError = "mosquitto did not accept connections on port " + std::to_string(FPort);
  // Left running, the process would make the next start() return true at once, as that looks at
  // FPid and not at the port.
  terminate(SIGKILL);
  return false;
}

void MosquittoRunner::terminate(int signal) { EndProcess(FPid, signal); }

void MosquittoRunner::stop() { terminate(SIGTERM); }

void MosquittoRunner::kill() { terminate(SIGKILL); }

MosquittoRunner::Options TlsBrokerOptions(const TestCertificates &aCerts, const std::string &aServer,
                                          bool aRequireCertificate) {
  // Just paths are stored here; the broker reads the files when it starts, so they must still
  // exist at each start().
  MosquittoRunner::Options options;
  options.tlsCaFile = aCerts.path("ca.crt");
  options.tlsCertFile = aCerts.path(aServer + ".crt");
  options.tlsKeyFile = aCerts.path(aServer + ".key");
  options.tlsRequireCertificate = aRequireCertificate;
  return options;
}
