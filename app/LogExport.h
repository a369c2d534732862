#pragma once

#include <QString>
#include <QStringList>

// Writes aLines to aPath as UTF-8 text, each line ending in a line feed. The
// file is replaced whole or left as it was. False with the reason in
// anError.
bool SaveLogFile(const QString &aPath, const QStringList &aLines, QString &anError);
