#include "MsgDialog.h"
#include "Scrambler.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The stored format: header digits are '0'..'9' raised by 17, body pairs
// 00..99 are the codes 48..147.
QString Pack(const std::string &digits, int noise, QChar noiseChar = QLatin1Char('#')) {
  QString s;
  const std::string header = std::to_string(1000 + noise).substr(1);
  for (char c : header) s += QChar(c + 17);
  for (size_t i = 0; i + 1 < digits.size(); i += 2) s += QChar(48 + (digits[i] - '0') * 10 + (digits[i + 1] - '0'));
  return s + QString(noise, noiseChar);
}

TEST(Scrambler, TextsRoundTripAtTheWindowsLength) {
  const QString texts[] = {
      QString(),
      QStringLiteral("a"),
      QStringLiteral("secret"),
      QStringLiteral("pass word with blanks!\"\\%"),
      QString(27, QLatin1Char('z')),  // longest that fits in 50
      QString(28, QLatin1Char('z')),
      QString(120, QLatin1Char('y')),
      QString::fromUtf16(u"nul\0inside", 10),
      QString(QChar(255)) + QChar(1),       // largest and smallest plain codes
      QStringLiteral("Grüße, çà et là"),    // Latin-1
      QStringLiteral("Łódź Čeština ő"),     // accented Latin beyond Latin-1
      QStringLiteral("Пароль"),             // Cyrillic
      QStringLiteral("密码東京"),           // CJK
      QStringLiteral("key \U0001F511 ok"),  // outside the BMP
      QString(QChar(256)) + QChar(0xFFFF),
      QString(QChar(0xD800)),  // a lone surrogate stays as it is
      QString(40, QChar(0x4E2D)),
  };
  for (const QString &text : texts) {
    const QString a = ScrambleText(text, 50);
    const QString b = ScrambleText(text, 50);
    EXPECT_EQ(UnscrambleText(a), text) << text.toStdString();
    EXPECT_EQ(UnscrambleText(b), text) << text.toStdString();
    EXPECT_NE(a, b) << text.toStdString();
    EXPECT_GE(a.size(), 50);
    EXPECT_FALSE(a.contains(QChar(0)));
    EXPECT_NE(a, text);
  }
}

// Up to 27 plain characters always give exactly the requested length; longer
// text gives header "000" and no noise.
TEST(Scrambler, LengthAndHeader) {
  for (int n = 0; n <= 27; ++n) {
    for (int round = 0; round < 20; ++round) {
      const QString v = ScrambleText(QString(n, QLatin1Char('q')), 50);
      ASSERT_EQ(v.size(), 50) << n;
      const int noise = (v[0].unicode() - 65) * 100 + (v[1].unicode() - 65) * 10 + (v[2].unicode() - 65);
      for (int i = 50 - noise; i < 50; ++i) {
        ASSERT_GE(v[i].unicode(), 35);
        ASSERT_LE(v[i].unicode(), 174);
      }
    }
  }
  const QString longer = ScrambleText(QString(60, QLatin1Char('q')), 50);
  EXPECT_TRUE(longer.startsWith(QStringLiteral("AAA")));
  EXPECT_GT(longer.size(), 50);
  // Lengths too small for any noise, down to the smallest 32-bit number.
  for (const int32_t len : {0, -1, INT32_MIN, INT32_MIN + 1}) {
    for (const QString &text : {QStringLiteral("abc"), QStringLiteral("\u0416")}) {
      const QString tiny = ScrambleText(text, len);
      EXPECT_TRUE(tiny.startsWith(QStringLiteral("AAA")) || tiny.startsWith(QStringLiteral("~AAA"))) << len;
      EXPECT_EQ(UnscrambleText(tiny), text) << len;
    }
  }
}

// Reads a value by the stored format's own rule, checking every field the
// scrambler draws; the code units it carries, or a failure.
::testing::AssertionResult ReadByTheRule(const QString &v, int len, std::vector<int> &units) {
  if (v.size() < 3) return ::testing::AssertionFailure() << "no header";
  int noise = 0;
  for (int i = 0; i < 3; ++i) {
    if (v[i] < QLatin1Char('A') || v[i] > QLatin1Char('J')) return ::testing::AssertionFailure() << "header " << i;
    noise = noise * 10 + (v[i].unicode() - 'A');
  }
  const int bodyEnd = static_cast<int>(v.size()) - noise;
  if (bodyEnd - 3 < len - 3 ? v.size() != len : noise != 0) return ::testing::AssertionFailure() << "length";
  for (int i = bodyEnd; i < v.size(); ++i)
    if (v[i].unicode() < 35 || v[i].unicode() > 174) return ::testing::AssertionFailure() << "noise " << i;
  std::vector<int> d;
  for (int i = 3; i < bodyEnd; ++i) {
    const int pair = v[i].unicode() - 48;
    if (pair < 0 || pair > 99) return ::testing::AssertionFailure() << "body " << i;
    d.push_back(pair / 10);
    d.push_back(pair % 10);
  }
  if (d.size() < 6) return ::testing::AssertionFailure() << "short";
  const int tail = d[2];
  if (d[0] < 1 || d[0] > 8 || d[1] < 1 || tail > 8) return ::testing::AssertionFailure() << "leading digits";
  const int offset = d[3] * 100 + d[4] * 10 + d[5];
  const int groupsEnd = static_cast<int>(d.size()) - tail;
  if (groupsEnd < 6 || (groupsEnd - 6) % 3 != 0) return ::testing::AssertionFailure() << "tail count";
  for (int i = groupsEnd; i < static_cast<int>(d.size()); ++i)
    if (d[i] > 8) return ::testing::AssertionFailure() << "tail digit " << d[i];
  units.clear();
  for (int i = 6; i < groupsEnd; i += 3) {
    const int group = d[i] * 100 + d[i + 1] * 10 + d[i + 2] - offset;
    if (group < 0 || group % d[1] != 0) return ::testing::AssertionFailure() << "group " << i;
    units.push_back(group / d[1]);
  }
  return ::testing::AssertionSuccess();
}

// What the scrambler writes follows the stored format field by field; text
// beyond Latin-1 is "~" and a value of its code units as byte pairs.
TEST(Scrambler, WritesTheStoredFormat) {
  const QString texts[] = {QString(),
                           QStringLiteral("a"),
                           QStringLiteral("Grüße\u00ff"),
                           QString(27, QLatin1Char('z')),
                           QString(40, QLatin1Char('z')),
                           QStringLiteral("\u0141\u00f3d\u017a"),
                           QStringLiteral("\U0001F511")};
  for (const QString &text : texts) {
    bool wide = false;
    std::vector<int> expected;
    for (const QChar c : text) wide = wide || c.unicode() > 255;
    for (const QChar c : text) {
      if (wide) expected.push_back(c.unicode() >> 8);
      expected.push_back(wide ? c.unicode() & 0xff : c.unicode());
    }
    for (const int len : {50, 3, 200}) {
      for (int round = 0; round < 30; ++round) {
        const QString v = ScrambleText(text, len);
        ASSERT_EQ(v.startsWith(QLatin1Char('~')), wide) << text.toStdString();
        std::vector<int> units;
        ASSERT_TRUE(ReadByTheRule(wide ? v.mid(1) : v, wide ? len - 1 : len, units))
            << text.toStdString() << " " << len;
        EXPECT_EQ(units, expected) << text.toStdString();
      }
    }
  }
}

TEST(Scrambler, LengthsAbove999ShowTheMessageAndStayReadable) {
  QStringList shown;
  const auto old = SetMsgDialogHook([&](const TMsgDialogView &view) {
    shown << view.Text;
    return static_cast<int32_t>(mrOk);
  });
  const QString v = ScrambleText(QStringLiteral("pw"), 1000);
  SetMsgDialogHook(old);
  EXPECT_EQ(shown, QStringList{QStringLiteral("EndLaenge max. = 999")});
  EXPECT_EQ(v.size(), 999);
  EXPECT_EQ(UnscrambleText(v), QStringLiteral("pw"));
}

// Values made by hand by the stored format's rule, with any multiplier and
// offset, read back; anything else reads as the empty text.
TEST(Scrambler, UnscramblesByTheRuleAndRejectsWhatItDidNotMake) {
  // filler 5, multiplier 9, tail 2, offset 020, 'H' = 668, 'i' = 965, tail 12
  const std::string hi = "59202066896512";
  const struct {
    QString value;
    QString text;
  } cases[] = {
      {Pack(hi, 2), QStringLiteral("Hi")},
      {Pack(hi, 0), QStringLiteral("Hi")},
      {Pack("1110000651", 3, QChar(0x3000)), QStringLiteral("A")},  // noise of any code
      {Pack("1210000661", 0), QString(QChar(33))},                  // (66 - 0) / 2
      {Pack("120000", 0), QString()},                               // no groups
      {QString(), QString()},
      {QStringLiteral("A"), QString()},  // shorter than the header
      {QStringLiteral("AA"), QString()},
      {QStringLiteral("AAA"), QString()},  // empty body
      {QStringLiteral("AAB"), QString()},  // more noise than characters
      {QStringLiteral("AAD0000"), QString()},
      {QStringLiteral("@AA") + Pack(hi, 0).mid(3), QString()},  // header below the digits
      {QStringLiteral("KAA") + Pack(hi, 0).mid(3), QString()},  // header above the digits
      {Pack(hi, 0) + QChar(148), QString()},                    // body code above 99
      {Pack(hi, 0) + QChar(47), QString()},                     // body code below 00
      {Pack("5020206689", 0), QString()},                       // multiplier 0
      {Pack("5920", 0), QString()},                             // too few digits
      {Pack("599020668965", 0), QString()},                     // tail longer than the digits
      {Pack("591020668965", 0), QString()},                     // groups not whole
      {Pack("59190000001", 0), QString()},                      // group below the offset
      {QStringLiteral("~"), QString()},                         // wide mark alone
      {QStringLiteral("~") + Pack("110000065066", 0), QString(QChar(0x4142))},
      {QStringLiteral("~") + Pack("1110000650660651", 0), QString()},  // wide form, odd byte count
      {QStringLiteral("~") + Pack("110000300065", 0), QString()},      // wide form, byte above 255
  };
  for (const auto &c : cases) EXPECT_EQ(UnscrambleText(c.value), c.text) << c.value.toStdString();
}

// Random strings and damaged values never crash or read out of range (the
// sanitizers watch); nearly all of them read as the empty text.
TEST(Scrambler, FuzzedValuesAreSafe) {
  std::mt19937 gen(20240611);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  const std::pair<int, int> alphabets[] = {{0, 0xFFFF}, {35, 174}, {48, 147}, {60, 80}};
  int empty = 0;
  constexpr int Runs = 4000;
  for (int run = 0; run < Runs; ++run) {
    QString s;
    if (run % 2 == 0) {
      const auto [lo, hi] = alphabets[run / 2 % 4];
      const int len = pick(0, 80);
      for (int i = 0; i < len; ++i) s += QChar(static_cast<char16_t>(pick(lo, hi)));
    } else {
      s = ScrambleText(QStringLiteral("user password %1").arg(run), pick(0, 80));
      const int changes = pick(1, 3);
      for (int i = 0; i < changes && !s.isEmpty(); ++i) {
        const int at = pick(0, static_cast<int>(s.size()) - 1);
        switch (pick(0, 2)) {
          case 0: s[at] = QChar(static_cast<char16_t>(pick(0, 0xFFFF))); break;
          case 1: s.truncate(at); break;
          default: s.remove(at, 1); break;
        }
      }
    }
    if (UnscrambleText(s).isEmpty()) ++empty;
  }
  EXPECT_GT(empty, Runs / 4);
}

}  // namespace
