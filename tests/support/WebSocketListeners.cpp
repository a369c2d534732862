/*
 * Turns a listener description into command line options for the Node.js scripts and fills in such
 * a description from a set of test certificates. It also tells where those scripts live and
 * whether an npm module is installed beside them.
 */
#include "WebSocketListeners.h"

#include <unistd.h>

#include "TestCertificates.h"

std::vector<std::string> WebSocketListeners::arguments(uint16_t aWsPort, uint16_t aWssPort) const {
  std::vector<std::string> args;
  if (webSocket) args.insert(args.end(), {"--ws", std::to_string(aWsPort)});
  // The CA and the client certificate demand are passed on only together with a TLS listener;
  // without tlsCertFile they are dropped silently.
  if (tls()) {
    args.insert(args.end(), {"--wss", std::to_string(aWssPort), "--cert", tlsCertFile, "--key", tlsKeyFile});
    if (!tlsCaFile.empty()) args.insert(args.end(), {"--ca", tlsCaFile});
    if (tlsRequireCertificate) args.push_back("--require-cert");
  }
  if (!webSocketPath.empty()) args.insert(args.end(), {"--ws-path", webSocketPath});
  return args;
}

WebSocketListeners BothWebSocketListeners(const TestCertificates &aCerts, const std::string &aServer,
                                          bool aRequireCertificate) {
  WebSocketListeners listeners;
  listeners.webSocket = true;
  listeners.tlsCaFile = aCerts.path("ca.crt");
  listeners.tlsCertFile = aCerts.path(aServer + ".crt");
  listeners.tlsKeyFile = aCerts.path(aServer + ".key");
  listeners.tlsRequireCertificate = aRequireCertificate;
  return listeners;
}

const std::string &NodeBrokerFolder() {
  static const std::string folder = PELKO_AEDES_DIR;
  return folder;
}

bool NodeModuleInstalled(const std::string &aModule) {
  // A readable package.json counts as installed; the module itself is not loaded.
  return ::access((NodeBrokerFolder() + "/node_modules/" + aModule + "/package.json").c_str(), R_OK) == 0;
}
