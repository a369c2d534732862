#include "UserRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cmath>

namespace {

const QString Format = QStringLiteral("pelko-registry");
constexpr int FormatVersion = 1;
constexpr qint64 MaxFileSize = 16 << 20;
const QString DamagedSuffix = QStringLiteral(".damaged");

QString TypeName(TRegType type) {
  switch (type) {
    case TRegType::Sz: return QStringLiteral("REG_SZ");
    case TRegType::ExpandSz: return QStringLiteral("REG_EXPAND_SZ");
    case TRegType::Dword: return QStringLiteral("REG_DWORD");
    case TRegType::Other: break;
  }
  return {};
}

// Closes a file descriptor when it goes out of scope.
class Fd {
public:
  explicit Fd(int fd) : FDescriptor(fd) {}
  ~Fd() {
    if (FDescriptor >= 0) ::close(FDescriptor);
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  int get() const { return FDescriptor; }
  int release() {
    const int fd = FDescriptor;
    FDescriptor = -1;
    return fd;
  }

private:
  int FDescriptor;
};

// Creates every missing folder of the path with mode 0700.
bool MakeFolders(const QString &path) {
  const QString clean = QDir::cleanPath(path);
  QString sofar;
  const QStringList parts = clean.split(QLatin1Char('/'));
  for (int i = 0; i < parts.size(); ++i) {
    if (i > 0) sofar += QLatin1Char('/');
    sofar += parts[i];
    if (sofar.isEmpty() || parts[i].isEmpty()) continue;
    const QByteArray local = QFile::encodeName(sofar);
    if (::mkdir(local.constData(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(QFile::encodeName(clean).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A key file the user made read-only: no owner-write bit, or not writable
// by this process. Decided on the bits, since a privileged process may write
// any file.
bool IsReadOnly(const QString &file) {
  const QByteArray local = QFile::encodeName(file);
  struct stat st {};
  if (::stat(local.constData(), &st) != 0) return false;
  return (st.st_mode & S_IWUSR) == 0 || ::access(local.constData(), W_OK) != 0;
}

enum class Load { Ok, Missing, Unreadable, Damaged, Newer };

// Reads and checks the key's file.
Load LoadKey(const QString &file, QJsonObject &root) {
  QFile f(file);
  if (!f.exists()) return Load::Missing;
  if (!f.open(QIODevice::ReadOnly)) return Load::Unreadable;
  const QByteArray bytes = f.read(MaxFileSize + 1);
  if (f.error() != QFileDevice::NoError) return Load::Unreadable;
  if (bytes.size() > MaxFileSize) return Load::Damaged;
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return Load::Damaged;
  root = doc.object();
  if (root.value(QStringLiteral("format")).toString() != Format) return Load::Damaged;
  const QJsonValue version = root.value(QStringLiteral("version"));
  // Written by a later program: what it holds is not ours to judge.
  if (version.isDouble() && version.toDouble() > FormatVersion && version.toDouble() == std::floor(version.toDouble()))
    return Load::Newer;
  if (version.toInt(-1) != FormatVersion || !root.value(QStringLiteral("values")).isArray()) return Load::Damaged;
  for (const QJsonValue &v : root.value(QStringLiteral("values")).toArray()) {
    const QJsonObject e = v.toObject();
    if (!v.isObject() || !e.value(QStringLiteral("name")).isString() || !e.value(QStringLiteral("type")).isString())
      return Load::Damaged;
  }
  return Load::Ok;
}

int FindValue(const QJsonArray &values, const QString &name) {
  for (int i = 0; i < values.size(); ++i) {
    const QString n = values[i].toObject().value(QStringLiteral("name")).toString();
    if (n.compare(name, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

TRegValue Decode(const QJsonObject &e) {
  const QString type = e.value(QStringLiteral("type")).toString();
  const QJsonValue data = e.value(QStringLiteral("data"));
  TRegValue v;
  v.Type = TRegType::Other;
  if ((type == TypeName(TRegType::Sz) || type == TypeName(TRegType::ExpandSz)) && data.isString()) {
    v.Type = type == TypeName(TRegType::Sz) ? TRegType::Sz : TRegType::ExpandSz;
    v.Text = data.toString();
  } else if (type == TypeName(TRegType::Dword) && data.isDouble()) {
    const double d = data.toDouble();
    if (std::isfinite(d) && d == std::floor(d) && d >= -2147483648.0 && d <= 4294967295.0) {
      v.Type = TRegType::Dword;
      v.Dword = d < 0 ? static_cast<uint32_t>(static_cast<int32_t>(d)) : static_cast<uint32_t>(d);
    }
  }
  return v;
}

QJsonObject Encode(const QString &name, const TRegValue &value) {
  QJsonObject e;
  e.insert(QStringLiteral("name"), name);
  e.insert(QStringLiteral("type"), TypeName(value.Type));
  if (value.Type == TRegType::Dword)
    e.insert(QStringLiteral("data"), static_cast<qint64>(static_cast<int32_t>(value.Dword)));
  else
    e.insert(QStringLiteral("data"), value.Text);
  return e;
}

bool WriteAll(int fd, const QByteArray &bytes) {
  const char *p = bytes.constData();
  qint64 left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

// The file a path names once its symbolic links are followed (also when the
// last one points nowhere yet); empty for a loop.
QString FollowLinks(const QString &path) {
  QString at = path;
  for (int hops = 0; hops < 40; ++hops) {
    const QByteArray local = QFile::encodeName(at);
    struct stat st {};
    if (::lstat(local.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    QByteArray target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(local.constData(), target.data(), size_t(target.size()));
    if (n <= 0 || n >= target.size()) return QString();
    target.truncate(n);
    const QString next = QFile::decodeName(target);
    at = QDir::isAbsolutePath(next) ? QDir::cleanPath(next)
                                    : QDir::cleanPath(QFileInfo(at).path() + QLatin1Char('/') + next);
  }
  return QString();
}

// Writes the bytes to a temporary file beside the target and renames it over
// the target, so the target holds either the old or the new contents.
bool ReplaceFile(const QString &file, const QByteArray &bytes) {
  const QString folder = QFileInfo(file).path();
  QByteArray tmpl = QFile::encodeName(folder + QStringLiteral("/.") + QFileInfo(file).fileName()) + ".XXXXXX";
  Fd tmp(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (tmp.get() < 0) return false;
  const bool written = ::fchmod(tmp.get(), 0600) == 0 && WriteAll(tmp.get(), bytes) && ::fsync(tmp.get()) == 0;
  if (!written || ::close(tmp.release()) != 0 || ::rename(tmpl.constData(), QFile::encodeName(file).constData()) != 0) {
    ::unlink(tmpl.constData());
    return false;
  }
  // The folder is not synced: after a power cut it names the old or the new
  // file, both complete.
  return true;
}

}  // namespace

namespace UserRegistry {

QString StoreFolder() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
  return QDir::cleanPath(base + QStringLiteral("/pelko-registry"));
}

QString KeyFilePath(const QString &KeyPath) {
  const QByteArray name = KeyPath.toLower().toUtf8().toPercentEncoding("", "~").toLower();
  return StoreFolder() + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".json");
}

bool KeyExists(const QString &KeyPath) { return QFileInfo::exists(KeyFilePath(KeyPath)); }

std::optional<TRegValue> ReadValue(const QString &KeyPath, const QString &ValueName) {
  QJsonObject root;
  if (LoadKey(KeyFilePath(KeyPath), root) != Load::Ok) return std::nullopt;
  const QJsonArray values = root.value(QStringLiteral("values")).toArray();
  const int at = FindValue(values, ValueName);
  if (at < 0) return std::nullopt;
  return Decode(values[at].toObject());
}

bool WriteValue(const QString &KeyPath, const QString &ValueName, const TRegValue &Value) {
  return WriteValues(KeyPath, {{ValueName, Value}});
}

bool WriteValues(const QString &KeyPath, const QList<QPair<QString, TRegValue>> &Values) {
  for (const auto &value : Values)
    if (value.second.Type == TRegType::Other) return false;
  const QString folder = StoreFolder();
  if (!MakeFolders(folder)) return false;

  // One writer at a time, so that concurrent writers lose no values.
  Fd lock(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (lock.get() < 0) return false;
  while (::flock(lock.get(), LOCK_EX) != 0)
    if (errno != EINTR) return false;
  // A link stays a link: its target takes the new contents.
  const QString file = FollowLinks(KeyFilePath(KeyPath));
  if (file.isEmpty() || IsReadOnly(file)) return false;

  QJsonObject root;
  switch (LoadKey(file, root)) {
    case Load::Unreadable:
    case Load::Newer: return false;
    case Load::Damaged:
      // Keep the damaged copy for inspection and start the key afresh, so
      // that settings can be saved again.
      if (::rename(QFile::encodeName(file).constData(), QFile::encodeName(file + DamagedSuffix).constData()) != 0)
        return false;
      root = QJsonObject();
      [[fallthrough]];
    case Load::Missing:
      root.insert(QStringLiteral("format"), Format);
      root.insert(QStringLiteral("version"), FormatVersion);
      root.insert(QStringLiteral("values"), QJsonArray());
      break;
    case Load::Ok: break;
  }
  root.insert(QStringLiteral("key"), KeyPath);
  QJsonArray values = root.value(QStringLiteral("values")).toArray();
  for (const auto &[name, value] : Values) {
    const int at = FindValue(values, name);
    if (at < 0) {
      values.append(Encode(name, value));
    } else {
      const QString kept = values[at].toObject().value(QStringLiteral("name")).toString();
      values.replace(at, Encode(kept, value));
    }
  }
  root.insert(QStringLiteral("values"), values);
  return ReplaceFile(file, QJsonDocument(root).toJson(QJsonDocument::Indented));
}

}  // namespace UserRegistry
