#include "UserRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

namespace {

const QString Key = QStringLiteral("Software\\PelkoMQTTClient");

TRegValue Sz(const QString &text, TRegType type = TRegType::Sz) {
  TRegValue v;
  v.Type = type;
  v.Text = text;
  return v;
}

TRegValue Dword(uint32_t n) {
  TRegValue v;
  v.Type = TRegType::Dword;
  v.Dword = n;
  return v;
}

QByteArray FileBytes(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void PutFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

int Mode(const QString &path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Each test gets its own empty configuration folder.
class UserRegistryTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FHome.isValid());
    FConfig = FHome.path() + QStringLiteral("/config");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig));
  }
  void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

  QStringList FolderEntries() const {
    return QDir(UserRegistry::StoreFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  QTemporaryDir FHome;
  QString FConfig;
};

TEST_F(UserRegistryTest, ReadingCreatesNothingAndTheFirstWriteCreatesPrivateFolderAndFile) {
  EXPECT_FALSE(UserRegistry::ReadValue(Key, QStringLiteral("Top")));
  EXPECT_FALSE(UserRegistry::KeyExists(Key));
  EXPECT_FALSE(QFileInfo::exists(FConfig));

  ASSERT_TRUE(UserRegistry::WriteValue(Key, QStringLiteral("Top"), Dword(12)));
  EXPECT_EQ(UserRegistry::StoreFolder(), FConfig + QStringLiteral("/pelko-registry"));
  EXPECT_EQ(UserRegistry::KeyFilePath(Key),
            UserRegistry::StoreFolder() + QStringLiteral("/software%5cpelkomqttclient.json"));
  EXPECT_EQ(Mode(FConfig), 0700);
  EXPECT_EQ(Mode(UserRegistry::StoreFolder()), 0700);
  EXPECT_EQ(Mode(UserRegistry::KeyFilePath(Key)), 0600);
  EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("software%5cpelkomqttclient.json")});  // no temporary left
}

TEST_F(UserRegistryTest, ValuesRoundTripWithTheirTypes) {
  const struct {
    const char *name;
    TRegValue value;
  } cases[] = {
      {"Empty", Sz(QString())},
      {"Ascii", Sz(QStringLiteral("test.mosquitto.org"))},
      {"Unicode", Sz(QStringLiteral("Grüße Łódź Привет 東京 \U0001F600"))},
      {"Awkward", Sz(QStringLiteral("quote\" back\\slash\ttab\nline \x01\x7f\u0085\u00ad %41"))},
      {"WithNul", Sz(QString::fromUtf16(u"a\0b", 3))},
      {"Expand", Sz(QStringLiteral("%HOME%/x"), TRegType::ExpandSz)},
      {"Zero", Dword(0)},
      {"Minus", Dword(static_cast<uint32_t>(-1))},
      {"Min", Dword(0x80000000u)},
      {"Max", Dword(0x7fffffffu)},
  };
  for (const auto &c : cases)
    ASSERT_TRUE(UserRegistry::WriteValue(Key, QString::fromLatin1(c.name), c.value)) << c.name;
  for (const auto &c : cases) {
    const auto v = UserRegistry::ReadValue(Key, QString::fromLatin1(c.name));
    ASSERT_TRUE(v) << c.name;
    EXPECT_EQ(v->Type, c.value.Type) << c.name;
    if (c.value.Type == TRegType::Dword)
      EXPECT_EQ(v->Dword, c.value.Dword) << c.name;
    else
      EXPECT_EQ(v->Text, c.value.Text) << c.name;
  }
}

TEST_F(UserRegistryTest, NamesAreCaseInsensitiveAndAWriteReplacesAnyType) {
  ASSERT_TRUE(UserRegistry::WriteValue(Key, QStringLiteral("StyOnTop"), Dword(1)));
  ASSERT_TRUE(UserRegistry::WriteValue(QStringLiteral("software\\pelkomqttclient"), QStringLiteral("STYONTOP"),
                                       Sz(QStringLiteral("now text"))));
  const auto v = UserRegistry::ReadValue(Key, QStringLiteral("styontop"));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Type, TRegType::Sz);
  EXPECT_EQ(v->Text, QStringLiteral("now text"));
  const QByteArray file = FileBytes(UserRegistry::KeyFilePath(Key));
  EXPECT_EQ(file.count("\"name\""), 1);
  EXPECT_TRUE(file.contains("\"StyOnTop\"")) << "the first spelling of the name is kept";
}

TEST_F(UserRegistryTest, KeyPathsNeverLeaveTheStoreFolder) {
  const QString key = QStringLiteral("Software\\../../x/..\\y");
  ASSERT_TRUE(UserRegistry::WriteValue(key, QStringLiteral("A"), Dword(1)));
  const QFileInfo file(UserRegistry::KeyFilePath(key));
  EXPECT_EQ(file.absolutePath(), UserRegistry::StoreFolder());
  EXPECT_TRUE(file.exists());
  EXPECT_EQ(FolderEntries().size(), 1);
}

TEST_F(UserRegistryTest, ValuesOfOtherTypesAreKeptAndReadAsOther) {
  PutFile(UserRegistry::KeyFilePath(Key),
          R"({"format": "pelko-registry", "version": 1, "values": [
               {"name": "Blob", "type": "REG_BINARY", "data": "AAEC"},
               {"name": "Big", "type": "REG_DWORD", "data": 4294967296},
               {"name": "Half", "type": "REG_DWORD", "data": 1.5},
               {"name": "TextAsNumber", "type": "REG_SZ", "data": 3}]})");
  for (const char *name : {"Blob", "Big", "Half", "TextAsNumber"}) {
    const auto v = UserRegistry::ReadValue(Key, QString::fromLatin1(name));
    ASSERT_TRUE(v) << name;
    EXPECT_EQ(v->Type, TRegType::Other) << name;
  }
  ASSERT_TRUE(UserRegistry::WriteValue(Key, QStringLiteral("New"), Dword(3)));
  EXPECT_TRUE(FileBytes(UserRegistry::KeyFilePath(Key)).contains("REG_BINARY"));
  EXPECT_FALSE(UserRegistry::WriteValue(Key, QStringLiteral("X"), TRegValue{TRegType::Other, {}, 0}));
}

// A damaged key: readers see nothing; a writer keeps the damaged copy beside
// it and starts the key afresh, so settings can be saved again.
TEST_F(UserRegistryTest, DamagedFilesAreSetAsideByTheNextWrite) {
  const QString file = UserRegistry::KeyFilePath(Key);
  const QByteArray cases[] = {
      "",
      "\x00\xff garbage",
      R"({"format": "pelko-registry", "version": 1, "values": [{"name": "Top", "type": "REG_DWORD", "da)",
      R"({"format": "other", "version": 1, "values": []})",
      R"({"format": "pelko-registry", "version": 1, "values": {}})",
      R"({"format": "pelko-registry", "version": 1, "values": [7]})",
      R"({"format": "pelko-registry", "version": 1, "values": [{"type": "REG_SZ", "data": "x"}]})",
      R"(["format", "pelko-registry"])",
  };
  for (const QByteArray &bytes : cases) {
    PutFile(file, bytes);
    EXPECT_FALSE(UserRegistry::ReadValue(Key, QStringLiteral("Top"))) << bytes.constData();
    EXPECT_EQ(FileBytes(file), bytes);
    EXPECT_TRUE(UserRegistry::WriteValue(Key, QStringLiteral("Left"), Dword(1))) << bytes.constData();
    EXPECT_EQ(FileBytes(file + QStringLiteral(".damaged")), bytes);
    const auto left = UserRegistry::ReadValue(Key, QStringLiteral("Left"));
    ASSERT_TRUE(left) << bytes.constData();
    EXPECT_EQ(left->Dword, 1u);
    EXPECT_FALSE(UserRegistry::ReadValue(Key, QStringLiteral("Top")));
  }
}

// A key written by a later program: neither read nor replaced nor set aside.
TEST_F(UserRegistryTest, AFileOfALaterFormatIsLeftAlone) {
  const QString file = UserRegistry::KeyFilePath(Key);
  const QByteArray bytes =
      R"({"format": "pelko-registry", "version": 2, "values": {"Top": {"type": "REG_DWORD", "data": 5}}})";
  PutFile(file, bytes);
  EXPECT_FALSE(UserRegistry::ReadValue(Key, QStringLiteral("Top")));
  EXPECT_FALSE(UserRegistry::WriteValue(Key, QStringLiteral("Top"), Dword(1)));
  EXPECT_EQ(FileBytes(file), bytes);
  EXPECT_EQ(FolderEntries(), QStringList{QFileInfo(file).fileName()});
}

// A key file that is a symbolic link (into a folder of dotfiles, say) stays
// one: its target takes the new values, whole.
TEST_F(UserRegistryTest, ALinkedKeyFileIsWrittenThroughTheLink) {
  ASSERT_TRUE(QDir().mkpath(UserRegistry::StoreFolder()));
  const QString file = UserRegistry::KeyFilePath(Key);
  const QString target = FHome.path() + QStringLiteral("/dotfiles/pelko.json");
  for (const QString &link : {target, QStringLiteral("../../dotfiles/pelko.json")}) {
    SCOPED_TRACE(link.toStdString());
    QDir(FHome.path() + QStringLiteral("/dotfiles")).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(FHome.path() + QStringLiteral("/dotfiles")));
    QFile::remove(file);
    ASSERT_EQ(::symlink(QFile::encodeName(link).constData(), QFile::encodeName(file).constData()), 0);
    // The first write makes the target; later ones replace it.
    ASSERT_TRUE(UserRegistry::WriteValue(Key, QStringLiteral("Addr"), Sz(QStringLiteral("broker.local"))));
    ASSERT_TRUE(UserRegistry::WriteValue(Key, QStringLiteral("Top"), Dword(9)));
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    EXPECT_EQ(QFile::symLinkTarget(file), target);
    EXPECT_EQ(Mode(target), 0600);
    EXPECT_TRUE(FileBytes(target).contains("broker.local"));
    const auto top = UserRegistry::ReadValue(Key, QStringLiteral("Top"));
    ASSERT_TRUE(top);
    EXPECT_EQ(top->Dword, 9u);
    EXPECT_EQ(QDir(FHome.path() + QStringLiteral("/dotfiles")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("pelko.json")});
  }
}

// Values written together land together, replacing the file once.
TEST_F(UserRegistryTest, ValuesWrittenTogetherReplaceTheFileOnce) {
  ASSERT_TRUE(UserRegistry::WriteValue(Key, QStringLiteral("AddrCount"), Dword(1)));
  const QString file = UserRegistry::KeyFilePath(Key);
  struct stat was {};
  ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &was), 0);
  ASSERT_TRUE(UserRegistry::WriteValues(Key, {{QStringLiteral("addrcount"), Dword(2)},
                                              {QStringLiteral("Addr0"), Sz(QStringLiteral("a"))},
                                              {QStringLiteral("Addr1"), Sz(QStringLiteral("b"))}}));
  EXPECT_EQ(UserRegistry::ReadValue(Key, QStringLiteral("AddrCount"))->Dword, 2u);
  EXPECT_EQ(UserRegistry::ReadValue(Key, QStringLiteral("Addr1"))->Text, QStringLiteral("b"));
  EXPECT_EQ(FileBytes(file).count("\"name\""), 3);
  // A value that cannot be stored stops them all.
  const QByteArray before = FileBytes(file);
  EXPECT_FALSE(UserRegistry::WriteValues(Key, {{QStringLiteral("Addr2"), Sz(QStringLiteral("c"))},
                                               {QStringLiteral("X"), TRegValue{TRegType::Other, {}, 0}}}));
  EXPECT_EQ(FileBytes(file), before);
}

// An unreadable key, a folder where the file should be, and a file where the
// folder should be: readers see nothing, writers fail and change nothing.
TEST_F(UserRegistryTest, UnreadableOrBlockedKeysAreNeitherReadNorWritten) {
  const QString file = UserRegistry::KeyFilePath(Key);
  if (::geteuid() != 0) {
    PutFile(file, "{}");
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::WriteOwner));
    EXPECT_FALSE(UserRegistry::ReadValue(Key, QStringLiteral("Top")));
    EXPECT_FALSE(UserRegistry::WriteValue(Key, QStringLiteral("Top"), Dword(1)));
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".damaged")));
    QFile::remove(file);
  }
  ASSERT_TRUE(QDir().mkpath(file));
  EXPECT_FALSE(UserRegistry::ReadValue(Key, QStringLiteral("Top")));
  EXPECT_FALSE(UserRegistry::WriteValue(Key, QStringLiteral("Top"), Dword(1)));
  EXPECT_TRUE(QFileInfo(file).isDir());
  ASSERT_TRUE(QDir(UserRegistry::StoreFolder()).removeRecursively());
  PutFile(UserRegistry::StoreFolder(), "not a folder");
  EXPECT_FALSE(UserRegistry::WriteValue(Key, QStringLiteral("Top"), Dword(1)));
}

// A key file without its owner-write bit is left alone, also by a process
// that could write it anyway (root), and also when it is damaged.
TEST_F(UserRegistryTest, AReadOnlyKeyFileIsNotReplaced) {
  const QString file = UserRegistry::KeyFilePath(Key);
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "intact");
    if (damaged)
      PutFile(file, "not json");
    else
      ASSERT_TRUE(UserRegistry::WriteValue(Key, QStringLiteral("Addr"), Sz(QStringLiteral("broker.local"))));
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner));
    const QByteArray before = FileBytes(file);
    struct stat was {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &was), 0);

    EXPECT_FALSE(UserRegistry::WriteValue(Key, QStringLiteral("Addr"), Sz(QStringLiteral("other.host"))));
    EXPECT_FALSE(UserRegistry::WriteValue(Key, QStringLiteral("Top"), Dword(7)));
    struct stat now {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(Mode(file), 0400);
    EXPECT_EQ(FileBytes(file), before);
    EXPECT_EQ(FolderEntries(), QStringList{QFileInfo(file).fileName()});

    // Writable again, it takes values as before.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_TRUE(UserRegistry::WriteValue(Key, QStringLiteral("Top"), Dword(7)));
    ASSERT_TRUE(QFile::remove(file));
    QFile::remove(file + QStringLiteral(".damaged"));
  }
}

// A write that runs out of space half way leaves the old file untouched and
// no temporary behind.
TEST_F(UserRegistryTest, AFailedWriteKeepsTheOldValues) {
  ASSERT_TRUE(UserRegistry::WriteValue(Key, QStringLiteral("Addr"), Sz(QStringLiteral("broker.local"))));
  const QString file = UserRegistry::KeyFilePath(Key);
  const QByteArray before = FileBytes(file);

  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = UserRegistry::WriteValue(Key, QStringLiteral("Msg"), Sz(QString(10000, QLatin1Char('x'))));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(written);
  EXPECT_EQ(FileBytes(file), before);
  EXPECT_EQ(FolderEntries().size(), 1);
  const auto v = UserRegistry::ReadValue(Key, QStringLiteral("Addr"));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Text, QStringLiteral("broker.local"));
}

// Writers in several processes at once lose none of each other's values.
TEST_F(UserRegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int Writers = 4;
  constexpr int Each = 15;
  std::vector<pid_t> children;
  for (int w = 0; w < Writers; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < Each; ++i)
        ok = UserRegistry::WriteValue(Key, QStringLiteral("W%1_%2").arg(w).arg(i), Dword(static_cast<uint32_t>(i))) &&
             ok;
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int w = 0; w < Writers; ++w)
    for (int i = 0; i < Each; ++i) {
      const auto v = UserRegistry::ReadValue(Key, QStringLiteral("W%1_%2").arg(w).arg(i));
      ASSERT_TRUE(v) << w << " " << i;
      EXPECT_EQ(v->Dword, static_cast<uint32_t>(i));
    }
}

TEST_F(UserRegistryTest, ARelativeConfigHomeIsIgnored) {
  const QByteArray home = qgetenv("HOME");
  qputenv("HOME", QFile::encodeName(FHome.path()));
  qputenv("XDG_CONFIG_HOME", "relative/config");
  EXPECT_EQ(UserRegistry::StoreFolder(), FHome.path() + QStringLiteral("/.config/pelko-registry"));
  qputenv("HOME", home);
}

}  // namespace
