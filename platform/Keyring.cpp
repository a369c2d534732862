#include "Keyring.h"

#include <qt6keychain/keychain.h>
#include <QEventLoop>
#include <QTimer>

namespace Keyring {

namespace {

// Runs aJob (which deletes itself once finished) and waits for its end.
TResult Run(QKeychain::Job *aJob, QString &anError, QString *aSecret = nullptr) {
  // Never the plain-text fallback: a password kept in the clear is worse than
  // the settings file's.
  aJob->setInsecureFallback(false);
  QEventLoop loop;
  TResult result = TResult::Failed;
  bool finished = false;
  anError = QStringLiteral("no answer within %1 s").arg(TimeoutMs / 1000);
  QObject::connect(aJob, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *aDone) {
    finished = true;
    switch (aDone->error()) {
      case QKeychain::NoError:
        result = TResult::Ok;
        if (aSecret) *aSecret = static_cast<QKeychain::ReadPasswordJob *>(aDone)->textData();
        break;
      case QKeychain::EntryNotFound: result = TResult::NotFound; break;
      default: result = TResult::Failed; break;
    }
    anError = aDone->errorString();
    loop.quit();
  });
  QTimer::singleShot(TimeoutMs, &loop, &QEventLoop::quit);
  aJob->start();
  if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
  // A job that did not answer in time ends later on its own; the loop's end
  // has cut its connection to these locals.
  return result;
}

}  // namespace

TResult Read(const QString &aService, const QString &aKey, QString &aSecret, QString &anError) {
  auto *job = new QKeychain::ReadPasswordJob(aService);
  job->setKey(aKey);
  return Run(job, anError, &aSecret);
}

TResult Write(const QString &aService, const QString &aKey, const QString &aSecret, QString &anError) {
  auto *job = new QKeychain::WritePasswordJob(aService);
  job->setKey(aKey);
  job->setTextData(aSecret);
  return Run(job, anError);
}

TResult Remove(const QString &aService, const QString &aKey, QString &anError) {
  auto *job = new QKeychain::DeletePasswordJob(aService);
  job->setKey(aKey);
  const TResult result = Run(job, anError);
  return result == TResult::NotFound ? TResult::Ok : result;
}

}  // namespace Keyring
