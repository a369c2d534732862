#include "LogExport.h"

#include <QSaveFile>

bool SaveLogFile(const QString &aPath, const QStringList &aLines, QString &anError) {
  QSaveFile file(aPath);
  if (!file.open(QIODevice::WriteOnly)) {
    anError = file.errorString();
    return false;
  }
  for (const QString &line : aLines) {
    QByteArray bytes = line.toUtf8();
    bytes += '\n';
    if (file.write(bytes) != bytes.size()) {
      anError = file.errorString();
      file.cancelWriting();
      return false;
    }
  }
  if (!file.commit()) {
    anError = file.errorString();
    return false;
  }
  return true;
}
