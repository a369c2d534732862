// Registry values of the current user's store.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

// Every call opens the key "Software\" + Name of the current user's store,
// reads or writes one value and closes it again. Writers return false when
// the value could not be written; readers never fail and give Default.

bool WriteRegString(const QString &Name, const QString &ValueName, const QString &Value);
bool WriteRegInteger(const QString &Name, const QString &ValueName, int32_t Value);
bool WriteRegBool(const QString &Name, const QString &ValueName, bool Value);

// Values written together: Commit stores all of them in one replacement of
// the key, so that the key never holds some of them without the others.
class TRegWriter {
public:
  explicit TRegWriter(const QString &Name) : FName(Name) {}
  void WriteString(const QString &ValueName, const QString &Value);
  void WriteInteger(const QString &ValueName, int32_t Value);
  void WriteBool(const QString &ValueName, bool Value);
  // True when every value was written; on false the key stays as it was.
  bool Commit();

private:
  struct TValue {
    QString Name;
    bool Text;
    QString String;
    int32_t Integer;
  };
  QString FName;
  QList<TValue> FValues;
};

QString ReadRegString(const QString &Name, const QString &ValueName, const QString &Default);
int32_t ReadRegInteger(const QString &Name, const QString &ValueName, int32_t Default);
bool ReadRegBool(const QString &Name, const QString &ValueName, bool Default);
