#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// Starts a private proxy on a free loopback port with a temporary config and
// stops it again: dante's SOCKS5 server or tinyproxy (HTTP CONNECT), each
// with or without a login. Both let clients of 127.0.0.1 reach any port of
// 127.0.0.1. Plain POSIX, usable from any test.
class ProxyRunner {
public:
  enum class Kind { Socks5, Http };
  struct Options {
    Kind kind = Kind::Socks5;
    // With a user, only that user with that password gets through (tinyproxy
    // takes no blanks in either).
    std::string user;
    std::string password;
  };

  explicit ProxyRunner(Options options);
  ~ProxyRunner();
  ProxyRunner(const ProxyRunner &) = delete;
  ProxyRunner &operator=(const ProxyRunner &) = delete;

  // Starts the proxy and waits until it accepts connections. False with
  // error() on failure.
  bool start();
  void stop();
  uint16_t port() const { return FPort; }
  const std::string &error() const { return FError; }
  // What the proxy logged so far.
  std::string log() const;

  // Why such a proxy cannot run here (a program missing); empty when it can.
  static std::string unavailable(const Options &options);

private:
  bool writeConfig();
  Options FOptions;
  std::string FDir;
  std::string FError;
  uint16_t FPort = 0;
  pid_t FPid = -1;
};
