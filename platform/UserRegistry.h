// The current user's registry: a small typed store of our own.
//
// One key is one file, <config>/pelko-registry/<key>.json, where <config> is
// $XDG_CONFIG_HOME (when it is an absolute path) or else ~/.config, and
// <key> is the key path in lower case with every byte outside [a-z0-9._-]
// written as %XX (so "Software\PelkoMQTTClient" becomes
// "software%5cpelkomqttclient.json"). Key paths and value names are
// case-insensitive. The folder is created 0700, the file 0600.
//
// The file is UTF-8 JSON:
//   {"format": "pelko-registry", "version": 1, "key": "Software\\Name",
//    "values": [{"name": "Top", "type": "REG_DWORD", "data": 120},
//               {"name": "Addr", "type": "REG_SZ", "data": "test.example"}]}
// REG_SZ and REG_EXPAND_SZ hold a JSON string, REG_DWORD a whole number
// from -2147483648 to 4294967295; entries of other types are kept as found.
// A write replaces the whole file through a temporary file and a rename, under
// an advisory lock, so a crash or a full disk never loses the old values. A
// key file that is a symbolic link is written through the link: the link
// stays and its target is replaced. A file of a later version of the format
// is neither read nor written.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <optional>

enum class TRegType { Sz, ExpandSz, Dword, Other };

struct TRegValue {
  TRegType Type = TRegType::Sz;
  QString Text;        // REG_SZ, REG_EXPAND_SZ
  uint32_t Dword = 0;  // REG_DWORD
};

namespace UserRegistry {

// Folder that holds the key files.
QString StoreFolder();

// File of the key with this path.
QString KeyFilePath(const QString &KeyPath);

// True when the key's file exists.
bool KeyExists(const QString &KeyPath);

// The value, or nothing when the key or the value is missing or the file
// cannot be read or is damaged. A value of an unknown type has Type Other.
std::optional<TRegValue> ReadValue(const QString &KeyPath, const QString &ValueName);

// Sets the value, creating the key when needed and replacing any value of
// that name whatever its type. A damaged key file is first moved aside to
// <file>.damaged and the key starts empty. False when nothing could be
// written, also when the key file is read-only (no owner-write bit); the file
// then stays as it was.
bool WriteValue(const QString &KeyPath, const QString &ValueName, const TRegValue &Value);

// Sets every value as WriteValue does, in one replacement of the key file:
// afterwards the key holds all of them or, on false, none.
bool WriteValues(const QString &KeyPath, const QList<QPair<QString, TRegValue>> &Values);

}  // namespace UserRegistry
