#include "PasswordStore.h"

#include "Keyring.h"
#include "WindowSettings.h"

const QString TPasswordStore::BrokerKey = QStringLiteral("Pswd");
const QString TPasswordStore::ProxyKey = QStringLiteral("ProxyPswd");

TPasswordStore::TPasswordStore(const QString &aService) : FService(aService) {
  FBroker.Key = BrokerKey;
  FProxy.Key = ProxyKey;
}

void TPasswordStore::Load(TWindowSettings &aSettings, QStringList &aLog) {
  LoadOne(FBroker, aSettings.PswdInKeyring, aSettings.Password, aLog);
  LoadOne(FProxy, aSettings.ProxyPswdInKeyring, aSettings.Proxy.Password, aLog);
}

void TPasswordStore::Store(TWindowSettings &aSettings, QStringList &aLog) {
  StoreOne(FBroker, aSettings.UseKeyring, aSettings.Password, aSettings.PswdInKeyring, aLog);
  StoreOne(FProxy, aSettings.UseKeyring, aSettings.Proxy.Password, aSettings.ProxyPswdInKeyring, aLog);
}

void TPasswordStore::LoadOne(TEntry &anEntry, bool anInKeyring, QString &aPassword, QStringList &aLog) {
  const QString key = anEntry.Key;
  anEntry = TEntry();
  anEntry.Key = key;
  // Otherwise the file's (scrambled) password, which the next save may move.
  if (!anInKeyring) return;
  anEntry.InKeyring = true;
  aPassword.clear();
  if (FFailed) {
    anEntry.Unread = true;
    return;
  }
  QString secret;
  QString error;
  switch (Keyring::Read(FService, anEntry.Key, secret, error)) {
    case Keyring::TResult::Ok:
      aPassword = secret;
      anEntry.Held = secret;
      break;
    case Keyring::TResult::NotFound: anEntry.InKeyring = false; break;
    case Keyring::TResult::Failed:
      anEntry.Unread = true;
      Failed(error, QStringLiteral("the password kept there is left out"), aLog);
      break;
  }
}

void TPasswordStore::StoreOne(TEntry &anEntry, bool aUse, QString &aPassword, bool &anInKeyring, QStringList &aLog) {
  anInKeyring = false;
  // A password the keyring holds but did not give: left there, untouched.
  if (anEntry.Unread && aPassword.isEmpty()) {
    anInKeyring = true;
    return;
  }
  anEntry.Unread = false;
  if (FFailed) return;
  QString error;
  if (!aUse || aPassword.isEmpty()) {
    // Out of the keyring: into the file, or nowhere when there is none.
    if (anEntry.InKeyring && Keyring::Remove(FService, anEntry.Key, error) != Keyring::TResult::Ok)
      Failed(error, QStringLiteral("an old password may stay there"), aLog);
    anEntry.InKeyring = false;
    anEntry.Held.reset();
    return;
  }
  if (anEntry.InKeyring && anEntry.Held == aPassword) {
    anInKeyring = true;
  } else if (Keyring::Write(FService, anEntry.Key, aPassword, error) == Keyring::TResult::Ok) {
    anEntry.InKeyring = true;
    anEntry.Held = aPassword;
    anInKeyring = true;
  } else {
    Failed(error, QStringLiteral("passwords are kept scrambled in the settings file"), aLog);
    return;
  }
  // The file holds no password at all.
  aPassword.clear();
}

void TPasswordStore::Failed(const QString &anError, const QString &aConsequence, QStringList &aLog) {
  if (FFailed) return;
  FFailed = true;
  const QString why = anError.trimmed().isEmpty() ? QStringLiteral("no answer") : anError.trimmed();
  aLog.append(QStringLiteral("---- Keyring not available (%1): %2").arg(why, aConsequence));
}
