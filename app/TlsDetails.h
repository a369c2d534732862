#pragma once

#include <QString>

// The TLS details the user chose: the names of the files, never what they
// hold.
struct TTlsDetails {
  QString CaFile;         // CA file trusted instead of the system's CAs; empty: the system's
  QString CertFile;       // client certificate; empty: none
  QString KeyFile;        // its key
  bool Insecure = false;  // skip the host-name check
};
