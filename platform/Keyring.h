#pragma once

#include <QString>

// Secrets in the desktop's keyring (the Secret Service, through QtKeychain),
// under a service name and a key. Each call waits for the keyring's answer,
// at most TimeoutMs; user input waits meanwhile.
namespace Keyring {

constexpr int TimeoutMs = 10000;

enum class TResult {
  Ok,
  NotFound,  // reading: the keyring holds no such entry
  Failed     // no keyring, locked, refused, or no answer in time; anError says which
};

TResult Read(const QString &aService, const QString &aKey, QString &aSecret, QString &anError);
TResult Write(const QString &aService, const QString &aKey, const QString &aSecret, QString &anError);
// Deleting an entry that is not there is Ok.
TResult Remove(const QString &aService, const QString &aKey, QString &anError);

}  // namespace Keyring
