#include "RegistryValues.h"

#include "UserRegistry.h"

namespace {

QString KeyPath(const QString &Name) { return QStringLiteral("Software\\") + Name; }

std::optional<uint32_t> ReadDword(const QString &Name, const QString &ValueName) {
  const auto v = UserRegistry::ReadValue(KeyPath(Name), ValueName);
  if (!v || v->Type != TRegType::Dword) return std::nullopt;
  return v->Dword;
}

}  // namespace

bool WriteRegString(const QString &Name, const QString &ValueName, const QString &Value) {
  TRegValue v;
  v.Type = TRegType::Sz;
  v.Text = Value;
  return UserRegistry::WriteValue(KeyPath(Name), ValueName, v);
}

bool WriteRegInteger(const QString &Name, const QString &ValueName, int32_t Value) {
  TRegValue v;
  v.Type = TRegType::Dword;
  v.Dword = static_cast<uint32_t>(Value);
  return UserRegistry::WriteValue(KeyPath(Name), ValueName, v);
}

bool WriteRegBool(const QString &Name, const QString &ValueName, bool Value) {
  return WriteRegInteger(Name, ValueName, Value ? 1 : 0);
}

QString ReadRegString(const QString &Name, const QString &ValueName, const QString &Default) {
  const auto v = UserRegistry::ReadValue(KeyPath(Name), ValueName);
  if (!v || (v->Type != TRegType::Sz && v->Type != TRegType::ExpandSz)) return Default;
  const int nul = v->Text.indexOf(QChar(0));
  const QString text = nul < 0 ? v->Text : v->Text.left(nul);
  return text.isEmpty() ? Default : text;
}

int32_t ReadRegInteger(const QString &Name, const QString &ValueName, int32_t Default) {
  const auto v = ReadDword(Name, ValueName);
  return v ? static_cast<int32_t>(*v) : Default;
}

bool ReadRegBool(const QString &Name, const QString &ValueName, bool Default) {
  const auto v = ReadDword(Name, ValueName);
  return v ? *v != 0 : Default;
}

void TRegWriter::WriteString(const QString &ValueName, const QString &Value) {
  FValues.append({ValueName, true, Value, 0});
}

void TRegWriter::WriteInteger(const QString &ValueName, int32_t Value) {
  FValues.append({ValueName, false, QString(), Value});
}

void TRegWriter::WriteBool(const QString &ValueName, bool Value) { WriteInteger(ValueName, Value ? 1 : 0); }

bool TRegWriter::Commit() {
  QList<QPair<QString, TRegValue>> values;
  for (const TValue &value : std::as_const(FValues)) {
    TRegValue v;
    v.Type = value.Text ? TRegType::Sz : TRegType::Dword;
    v.Text = value.String;
    v.Dword = static_cast<uint32_t>(value.Integer);
    values.append({value.Name, v});
  }
  return UserRegistry::WriteValues(KeyPath(FName), values);
}
