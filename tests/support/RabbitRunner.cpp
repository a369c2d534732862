/*
 * Runs a RabbitMQ node and an epmd of its own out of a temporary folder. start() picks the ports
 * and node name once, writes the config, then starts epmd, and the server after it, since the node
 * registers with epmd as it boots. It then waits for each enabled listener in turn under one
 * shared deadline. A port of 0 means that listener is off, both in writeConfig() and in the wait.
 * stop() goes the other way, node first and epmd last, and also clears up after a start that
 * failed halfway.
 */
#include "RabbitRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "BrokerProcess.h"
#include "LoopbackPorts.h"
#include "TestCertificates.h"

extern char **environ;

namespace {

// Slow machines and sanitizer-heavy test runs beside it stretch the usual 15-30 s.
constexpr auto StartLimit = std::chrono::seconds(120);
// An orderly stop takes a second or two; past this the node is killed, its
// data is thrown away anyway.
constexpr auto StopGrace = std::chrono::seconds(10);

// Each byte gives two digits, high half first: 0xa7 becomes a7, and 16 bytes make the 32
// characters writeConfig() checks for. If the source cannot be opened the result is empty.
std::string randomHex(size_t aBytes) {
  std::string out;
  std::ifstream random("/dev/urandom", std::ios::binary);
  static const char Digits[] = "0123456789abcdef";
  for (size_t i = 0; i < aBytes && random; ++i) {
    const auto byte = static_cast<unsigned char>(random.get());
    out += Digits[byte >> 4];
    out += Digits[byte & 15];
  }
  return out;
}

// The environment of this process without anything that would point the node
// elsewhere (RABBITMQ_*, ERL_EPMD_*, HOME), followed by aOwn.
std::vector<std::string> nodeEnvironment(const std::vector<std::string> &aOwn) {
  std::vector<std::string> env;
  for (char **e = environ; e && *e; ++e) {
    const std::string entry = *e;
    // rfind with position 0 tests for a prefix. The inherited entries must go rather than be
    // followed by a second one, because with a name given twice it depends on the reader which
    // value counts.
    if (entry.rfind("RABBITMQ_", 0) == 0 || entry.rfind("ERL_EPMD_", 0) == 0 || entry.rfind("HOME=", 0) == 0) continue;
    env.push_back(entry);
  }
  env.insert(env.end(), aOwn.begin(), aOwn.end());
  return env;
}

// Starts anArgv (searched on PATH) with anEnv in aDir, output appended to
// aLogPath, in a process group of its own, sent SIGTERM if we die first.
pid_t spawnInGroup(const std::vector<std::string> &anArgv, const std::vector<std::string> &anEnv,
                   const std::string &aDir, const std::string &aLogPath, std::string &aError) {
  // Both pointer arrays are built before the fork, as the child of a threaded process must not
  // allocate. They borrow from anArgv and anEnv.
  std::vector<char *> argv;
  for (const std::string &a : anArgv) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char *> envp;
  for (const std::string &e : anEnv) envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    aError = std::string("fork: ") + std::strerror(errno);
    return -1;
  }
  // The child leads a new process group whose ID is its own process ID, which lets stop() reach
  // the script and its children with a negative FPid.
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, its death signal would never come; a changed
    // parent ID gives that away.
    if (::getppid() != parent) ::_exit(127);
    const int in = ::open("/dev/null", O_RDONLY);
    // Append mode lets epmd and the server share one log without overwriting each other, and keeps
    // the output of earlier starts.
    const int out = ::open(aLogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || out < 0 || ::chdir(aDir.c_str()) != 0) ::_exit(127);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // A failed exec does not show in aError: the child exits with 127, and start() finds out while
  // waiting for the port.
  return pid;
}

// Polls every 50 ms and reaps the child when it has ended. ECHILD means there is no such child
// left to wait for and counts as ended. After false the child is still unreaped, so the caller
// must go on to end it.
bool waitForExit(pid_t aPid, std::chrono::seconds aLimit) {
  const auto deadline = std::chrono::steady_clock::now() + aLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t done = ::waitpid(aPid, &status, WNOHANG);
    if (done == aPid || (done < 0 && errno == ECHILD)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

RabbitRunner::RabbitRunner() : RabbitRunner(Options()) {}

RabbitRunner::RabbitRunner(Options options) : FOptions(std::move(options)) {
  char pattern[] = "/tmp/pelko-rabbit-XXXXXX";
  if (char *made = ::mkdtemp(pattern)) FDir = made;
  FLogPath = FDir + "/output.log";
}

RabbitRunner::~RabbitRunner() {
  // The node has to be gone before its folder is deleted, as it keeps data and logs there.
  stop();
  if (!FDir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(FDir, ignored);
  }
}

std::string RabbitRunner::executable() {
  if (const char *env = std::getenv("PELKO_RABBITMQ_SERVER"); env && *env) return env;
  return "/usr/lib/rabbitmq/bin/rabbitmq-server";
}

bool RabbitRunner::writeConfig() {
  for (const char *sub : {"/mnesia", "/log"}) {
    std::error_code failed;
    std::filesystem::create_directories(FDir + sub, failed);
    if (failed) {
      FError = "cannot create " + FDir + sub + ": " + failed.message();
      return false;
    }
  }
  // The user is made at the first start; later starts must keep its password.
  if (FPassword.empty()) FPassword = randomHex(16);
  // Two digits for each of the 16 bytes; any other length means the random source could not be
  // read.
  if (FPassword.size() != 32) {
    FError = "cannot read /dev/urandom";
    return false;
  }
  // A nearly full /tmp must not raise the disk alarm, which blocks every publisher.
  std::ofstream conf(FDir + "/rabbitmq.conf");
  // The account is created from default_user and default_pass, and anonymous MQTT logins use the
  // mqtt pair, so the two pairs must be equal.
  conf << "listeners.tcp = none\n"
       << "mqtt.listeners.tcp.default = 127.0.0.1:" << FPort << "\n"
       << "mqtt.allow_anonymous = true\n"
       << "default_user = pelko\n"
       << "default_pass = " << FPassword << "\n"
       << "mqtt.default_user = pelko\n"
       << "mqtt.default_pass = " << FPassword << "\n"
       << "disk_free_limit.absolute = 1MB\n"
       << "log.console = false\n";
  if (webSockets()) {
    // Unset, the plugin listens on port 15675 of every interface.
    if (FWsPort != 0)
      conf << "web_mqtt.tcp.listener = 127.0.0.1:" << FWsPort << "\n";
    else
      conf << "web_mqtt.tcp.listener = none\n";
    if (FWssPort != 0) {
      conf << "web_mqtt.ssl.listener = 127.0.0.1:" << FWssPort << "\n"
           << "web_mqtt.ssl.certfile = " << FOptions.tlsCertFile << "\n"
           << "web_mqtt.ssl.keyfile = " << FOptions.tlsKeyFile << "\n";
      if (!FOptions.tlsCaFile.empty()) conf << "web_mqtt.ssl.cacertfile = " << FOptions.tlsCaFile << "\n";
    }
    conf << "web_mqtt.ws_path = " << FOptions.webSocketPath << "\n";
  }
  // The file holds an Erlang term: a list closed by a full stop, without which it does not parse.
  std::ofstream plugins(FDir + "/enabled_plugins");
  plugins << (webSockets() ? "[rabbitmq_mqtt,rabbitmq_web_mqtt].\n" : "[rabbitmq_mqtt].\n");
  return bool(conf) && bool(plugins);
}

bool RabbitRunner::start() {
  if (running()) return true;
  if (FDir.empty()) {
    FError = "cannot create a temporary folder";
    return false;
  }
  const std::string server = executable();
  if (::access(server.c_str(), X_OK) != 0) {
    FError = server + " is missing (scripts/setup.sh installs rabbitmq-server)";
    return false;
  }
  if (FPort == 0) {
    // Asked for together so that they differ from each other. Five are taken even when a web
    // listener is off; its port field then stays 0.
    const std::vector<uint16_t> ports = FreeLoopbackPorts(5);
    if (ports.empty()) {
      FError = "no free loopback ports";
      return false;
    }
    FPort = ports[0];
    FDistPort = ports[1];
    FEpmdPort = ports[2];
    if (FOptions.webSocket) FWsPort = ports[3];
    if (!FOptions.tlsCertFile.empty()) FWssPort = ports[4];
    // Process ID and port keep nodes apart: process 4321 with port 40000 gives
    // pelko-4321-40000@localhost. The name is made once because RabbitMQ keeps its data under the
    // node name, and a restart under another name would begin with an empty database.
    FNodeName = "pelko-" + std::to_string(::getpid()) + "-" + std::to_string(FPort) + "@localhost";
  }
  if (!writeConfig()) return false;

  // Nothing here writes rabbitmq-env.conf or advanced.config; naming them in FDir keeps the node
  // from reading the system's files. As start_epmd is false, the node relies on the epmd started
  // below and finds it through ERL_EPMD_PORT.
  const std::vector<std::string> env = nodeEnvironment({
      "HOME=" + FDir,  // the Erlang cookie
      "RABBITMQ_CONF_ENV_FILE=" + FDir + "/rabbitmq-env.conf",
      "RABBITMQ_CONFIG_FILE=" + FDir + "/rabbitmq.conf",
      "RABBITMQ_ADVANCED_CONFIG_FILE=" + FDir + "/advanced.config",
      "RABBITMQ_ENABLED_PLUGINS_FILE=" + FDir + "/enabled_plugins",
      "RABBITMQ_MNESIA_BASE=" + FDir + "/mnesia",
      "RABBITMQ_LOG_BASE=" + FDir + "/log",
      "RABBITMQ_NODENAME=" + FNodeName,
      "RABBITMQ_NODE_IP_ADDRESS=127.0.0.1",
      "RABBITMQ_DIST_PORT=" + std::to_string(FDistPort),
      "RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS=-start_epmd false -kernel inet_dist_use_interface {127,0,0,1}",
      "ERL_EPMD_PORT=" + std::to_string(FEpmdPort),
  });
  // An epmd of our own in the foreground, so none is left behind as a daemon.
  FEpmdPid =
      spawnInGroup({"epmd", "-port", std::to_string(FEpmdPort), "-address", "127.0.0.1"}, env, FDir, FLogPath, FError);
  if (FEpmdPid < 0) return false;
  if (WaitUntilListening(FEpmdPid, FEpmdPort, std::chrono::seconds(10)) != TStartWait::Listening) {
    FError = "epmd did not start on port " + std::to_string(FEpmdPort) + ":\n" + outputTail();
    stop();
    return false;
  }
  FPid = spawnInGroup({server}, env, FDir, FLogPath, FError);
  if (FPid < 0) {
    stop();
    return false;
  }
  // The web plugin starts after the MQTT one; the limit covers them all.
  const auto deadline = std::chrono::steady_clock::now() + StartLimit;
  for (const uint16_t port : {FPort, FWsPort, FWssPort}) {
    if (port == 0) continue;
    // The cast cuts to whole seconds, so 0.6 s left would become 0; the added second makes it 1.
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now()) +
                      std::chrono::seconds(1);
    // The continue goes on with the next port in the loop, so the code after the switch is reached
    // on failure alone.
    switch (WaitUntilListening(FPid, port, left)) {
      case TStartWait::Listening: continue;
      case TStartWait::Exited: FError = "rabbitmq-server exited at start:\n" + outputTail(); break;
      case TStartWait::TimedOut:
        FError = "rabbitmq-server did not accept connections on port " + std::to_string(port) + " within " +
                 std::to_string(StartLimit.count()) + " s:\n" + outputTail();
        break;
    }
    stop();
    return false;
  }
  return true;
}

void RabbitRunner::stop() {
  if (FPid > 0) {
    // The script answers SIGTERM with an orderly stop of the node.
    ::kill(FPid, SIGTERM);
    // On true the script has already been reaped and its process ID may be reused, so it must not
    // be signalled again. On false the whole group is killed, since killing the script alone could
    // leave the node running.
    if (!waitForExit(FPid, StopGrace)) {
      ::kill(-FPid, SIGKILL);  // the script and the node beneath it
      EndProcess(FPid, SIGKILL);
    }
    FPid = -1;
  }
  // Outside the check above, so that epmd is also ended when the server was never started.
  EndProcess(FEpmdPid, SIGTERM);
}

std::string RabbitRunner::outputTail() const {
  std::ifstream in(FLogPath);
  std::deque<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    lines.push_back(line);
    // Keeps the last 15 non-empty lines: when the 16th comes in, the oldest goes.
    if (lines.size() > 15) lines.pop_front();
  }
  std::string tail;
  for (const std::string &line : lines) tail += "  " + line + "\n";
  return tail.empty() ? "  (no output; logs in " + FDir + "/log)\n" : tail;
}

RabbitRunner::Options WebSocketRabbitOptions(const TestCertificates &aCerts, const std::string &aServer) {
  RabbitRunner::Options options;
  // This switches on the plain listener; the certificate path below is enough to switch on the TLS
  // one.
  options.webSocket = true;
  options.tlsCaFile = aCerts.path("ca.crt");
  options.tlsCertFile = aCerts.path(aServer + ".crt");
  options.tlsKeyFile = aCerts.path(aServer + ".key");
  return options;
}
