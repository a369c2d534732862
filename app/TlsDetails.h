#pragma once

#include <QString>

// The TLS details the user chose: the names of the files, never what they
// hold.
struct TTlsDetails {
  QString CaFile;         // CA file trusted instead of the system's CAs; empty: the system's
  QString CertFile;       // client certificate; empty: none
  QString KeyFile;        // its key
  bool Insecure = false;  // skip the host-name check
  QString Alpn;           // ALPN protocol names to offer, separated by commas; empty: none
};

// The proxy every connection goes through.
struct TProxyDetails {
  // "None", "System", "SOCKS5" or "HTTP": also the stored text.
  QString Kind = QStringLiteral("None");
  QString Host;
  QString Port;
  QString User;      // empty: no login
  QString Password;  // kept like the broker's password
};
