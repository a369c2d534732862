#pragma once

#include <QString>
#include <QStringList>
#include <optional>

struct TWindowSettings;

// Where the window keeps its two passwords, the broker's and the proxy's: in
// the desktop's keyring when the settings ask for it and the keyring answers,
// else scrambled in the settings file, as before the keyring was used. The
// first time the keyring fails, one line for the log says so; it is not asked
// again while the window runs.
class TPasswordStore {
public:
  // aService: the name the keyring files the entries under.
  explicit TPasswordStore(const QString &aService);

  // Fills in the passwords that aSettings, as loaded, says the keyring holds.
  void Load(TWindowSettings &aSettings, QStringList &aLog);
  // Moves each password into the keyring or out of it, as aSettings.UseKeyring
  // says; aSettings is then what goes into the file.
  void Store(TWindowSettings &aSettings, QStringList &aLog);

  // The keyring's names of the two entries.
  static const QString BrokerKey;
  static const QString ProxyKey;

private:
  struct TEntry {
    QString Key;
    bool InKeyring = false;       // the keyring holds this password
    std::optional<QString> Held;  // what it holds, as far as known
    bool Unread = false;          // it holds one that could not be read
  };
  void LoadOne(TEntry &anEntry, bool anInKeyring, QString &aPassword, QStringList &aLog);
  void StoreOne(TEntry &anEntry, bool aUse, QString &aPassword, bool &anInKeyring, QStringList &aLog);
  void Failed(const QString &anError, const QString &aConsequence, QStringList &aLog);

  QString FService;
  TEntry FBroker;
  TEntry FProxy;
  bool FFailed = false;
};
