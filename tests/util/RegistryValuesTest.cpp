/*
 * Tests the typed readers and writers for registry values against the UserRegistry store beneath
 * them. Values are put in either through the writers or directly through Store, which can set
 * types and contents the writers would not produce. Reading back through both layers shows the
 * value as well as the type it was stored with.
 */
#include "RegistryValues.h"

#include "TempConfigHome.h"
#include "UserRegistry.h"

#include <QDir>

namespace {

const QString Name = QStringLiteral("PelkoMQTTClient");
const QString Key = QStringLiteral("Software\\PelkoMQTTClient");

void Store(const QString &valueName, TRegType type, const QString &text, uint32_t dword = 0) {
  TRegValue v;
  v.Type = type;
  v.Text = text;
  v.Dword = dword;
  // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
  ASSERT_TRUE(UserRegistry::WriteValue(Key, valueName, v));
}

using RegistryValues = TempConfigHome;

TEST_F(RegistryValues, AMissingKeyGivesDefaultsAndStaysMissing) {
  EXPECT_EQ(ReadRegString(Name, QStringLiteral("Addr"), QStringLiteral("dflt")), QStringLiteral("dflt"));
  EXPECT_EQ(ReadRegInteger(Name, QStringLiteral("Top"), -7), -7);
  EXPECT_TRUE(ReadRegBool(Name, QStringLiteral("StyOnTop"), true));
  EXPECT_FALSE(ReadRegBool(Name, QStringLiteral("StyOnTop"), false));
  // The reads above must not have created the key; only the first write does.
  EXPECT_FALSE(UserRegistry::KeyExists(Key));

  EXPECT_TRUE(WriteRegString(Name, QStringLiteral("Addr"), QStringLiteral("broker")));
  EXPECT_TRUE(UserRegistry::KeyExists(Key));
  // Value names ignore letter case: "Addr" was written, "addr" finds it.
  EXPECT_EQ(ReadRegString(Name, QStringLiteral("addr"), QStringLiteral("dflt")), QStringLiteral("broker"));
}

// Each reader over values stored with every type it may meet.
TEST_F(RegistryValues, ReadersAcceptOnlyTheirTypes) {
  Store(QStringLiteral("Sz"), TRegType::Sz, QStringLiteral("text"));
  Store(QStringLiteral("EmptySz"), TRegType::Sz, QString());
  // The explicit length 5 keeps the NUL and what follows it in the stored text. The reader is
  // expected to stop at the NUL, so this gives "ab", and the next value, with its NUL in front,
  // counts as empty.
  Store(QStringLiteral("NulSz"), TRegType::Sz, QString::fromUtf16(u"ab\0cd", 5));
  Store(QStringLiteral("NulFirst"), TRegType::Sz, QString::fromUtf16(u"\0cd", 3));
  Store(QStringLiteral("Expand"), TRegType::ExpandSz, QStringLiteral("%HOME%\\x"));
  Store(QStringLiteral("Five"), TRegType::Dword, {}, 5);
  Store(QStringLiteral("Zero"), TRegType::Dword, {}, 0);
  // The 32 bits are read back as a signed number, so 0xfffffffe becomes -2.
  Store(QStringLiteral("Minus"), TRegType::Dword, {}, 0xfffffffeu);
  Store(QStringLiteral("Digits"), TRegType::Sz, QStringLiteral("42"));

  // An empty text gives the default, just as a missing value does. "%HOME%" comes back unexpanded,
  // and the text "42" is not converted to a number.
  const struct {
    const char *name;
    const char *text;  // ReadRegString with the default "D"
    int32_t integer;   // ReadRegInteger with the default 99
    bool boolTrue;     // ReadRegBool with the default true
    bool boolFalse;    // ReadRegBool with the default false
  } cases[] = {
      {"Sz", "text", 99, true, false},    {"EmptySz", "D", 99, true, false},        {"NulSz", "ab", 99, true, false},
      {"NulFirst", "D", 99, true, false}, {"Expand", "%HOME%\\x", 99, true, false}, {"Five", "D", 5, true, true},
      {"Zero", "D", 0, false, false},     {"Minus", "D", -2, true, true},           {"Digits", "42", 99, true, false},
      {"Missing", "D", 99, true, false},
  };
  for (const auto &c : cases) {
    const QString name = QString::fromLatin1(c.name);
    EXPECT_EQ(ReadRegString(Name, name, QStringLiteral("D")), QString::fromLatin1(c.text)) << c.name;
    EXPECT_EQ(ReadRegInteger(Name, name, 99), c.integer) << c.name;
    // Reading with both defaults tells a stored value from a fallback: Five gives true twice, Zero
    // false twice, and a value of the wrong type simply follows the default.
    EXPECT_EQ(ReadRegBool(Name, name, true), c.boolTrue) << c.name;
    EXPECT_EQ(ReadRegBool(Name, name, false), c.boolFalse) << c.name;
  }
}

TEST_F(RegistryValues, WritersStoreTheirTypesOverWhateverWasThere) {
  ASSERT_TRUE(WriteRegInteger(Name, QStringLiteral("Port"), 1883));
  // "PORT" hits the value stored as "Port" and replaces its type along with its content.
  ASSERT_TRUE(WriteRegString(Name, QStringLiteral("PORT"), QStringLiteral("8883")));
  auto v = UserRegistry::ReadValue(Key, QStringLiteral("Port"));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Type, TRegType::Sz);
  EXPECT_EQ(ReadRegString(Name, QStringLiteral("Port"), QString()), QStringLiteral("8883"));

  ASSERT_TRUE(WriteRegBool(Name, QStringLiteral("Port"), true));
  v = UserRegistry::ReadValue(Key, QStringLiteral("Port"));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Type, TRegType::Dword);
  EXPECT_EQ(v->Dword, 1u);
  ASSERT_TRUE(WriteRegBool(Name, QStringLiteral("Port"), false));
  // The default 5 differs from the expected 0, so the result must come from the stored false.
  EXPECT_EQ(ReadRegInteger(Name, QStringLiteral("Port"), 5), 0);
  // The smallest number checks that the sign survives storage in the unsigned Dword field.
  ASSERT_TRUE(WriteRegInteger(Name, QStringLiteral("Left"), INT32_MIN));
  EXPECT_EQ(ReadRegInteger(Name, QStringLiteral("Left"), 0), INT32_MIN);
}

TEST_F(RegistryValues, AWriterThatCannotWriteReturnsFalseAndChangesNothing) {
  ASSERT_TRUE(WriteRegInteger(Name, QStringLiteral("Top"), 10));
  // The key's file replaced by a folder: it can be neither read nor written.
  const QString file = UserRegistry::KeyFilePath(Key);
  ASSERT_TRUE(QFile::remove(file));
  // The inner folder keeps the outer one from being empty, so a plain rename or remove can't put a
  // file in its place.
  ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/inside")));
  EXPECT_FALSE(WriteRegInteger(Name, QStringLiteral("Top"), 20));
  EXPECT_FALSE(WriteRegString(Name, QStringLiteral("Addr"), QStringLiteral("x")));
  EXPECT_FALSE(WriteRegBool(Name, QStringLiteral("StyOnTop"), true));
  // The default -1 shows that neither the old 10 nor the refused 20 can be read.
  EXPECT_EQ(ReadRegInteger(Name, QStringLiteral("Top"), -1), -1);
  EXPECT_TRUE(QFileInfo(file + QStringLiteral("/inside")).isDir());
}

}  // namespace
