#pragma once

#include <string>

// TLS settings of a Qt link. Off by default: plain TCP.
struct TLinkTls {
  bool Enabled = false;
  std::string CaFile;     // PEM file of trusted CAs; empty: the system's CA store
  std::string CaPath;     // folder of PEM CA files, beside CaFile
  std::string CertFile;   // client certificate (PEM); empty: none
  std::string KeyFile;    // its private key (PEM)
  bool Insecure = false;  // skips the host-name check only, never the chain
};
