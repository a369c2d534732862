// Stored-text scrambling.
//
// A value is header, body and noise. The header holds the number of noise
// characters as three digits, each raised by HeaderShift. The body packs a
// digit string two digits per character (BodyBase + 00..99): a filler digit,
// the multiplier, the tail count, a three-digit offset, one three-digit group
// offset + code * multiplier per UTF-16 code unit, and the tail of random
// digits. The multiplier (1..3) and offset (0..234) keep every group of a
// code up to 255 below 1000.
//
// Text with a code unit above 255 is stored in the wide form: WideMark
// followed by an ordinary value of the text's code units as byte pairs (high
// byte first). A shifted header digit is never WideMark, so ordinary values
// always read back by the ordinary rule.
#include "Scrambler.h"

#include "MsgDialog.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int BodyBase = 48;     // '0' .. 0x93 stand for the pairs 00 .. 99
constexpr int HeaderShift = 17;  // header digits '0'..'9' become 'A'..'J'
constexpr char16_t WideMark = u'~';
constexpr int MaxLen = 999;
constexpr int NoiseLow = 35;
constexpr int NoiseHigh = 174;

using Units = std::vector<uint16_t>;

class Dice {
public:
  Dice() {
    static uint32_t calls = 0;
    const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    std::seed_seq seed{static_cast<uint32_t>(now), static_cast<uint32_t>(static_cast<uint64_t>(now) >> 32), ++calls};
    FGen.seed(seed);
  }
  int operator()(int low, int high) { return std::uniform_int_distribution<int>(low, high)(FGen); }

private:
  std::mt19937 FGen;
};

void AppendDigits(std::string &digits, int value, int width) {
  std::string s = std::to_string(value);
  digits += std::string(static_cast<size_t>(width) - s.size(), '0') + s;
}

QString Scramble(const Units &units, int len) {
  Dice dice;
  std::string digits;
  digits += static_cast<char>('0' + dice(1, 8));  // filler
  const int multiplier = dice(1, 3);
  digits += static_cast<char>('0' + multiplier);
  const int tail = dice(1, 8);
  digits += static_cast<char>('0' + tail);
  const int offset = dice(0, 234);
  AppendDigits(digits, offset, 3);
  for (uint16_t u : units) AppendDigits(digits, offset + u * multiplier, 3);
  for (int i = 0; i < tail; ++i) digits += static_cast<char>('0' + dice(0, 8));
  if (digits.size() % 2 != 0) {
    digits.pop_back();
    --digits[2];
  }

  QString body;
  body.reserve(static_cast<int>(digits.size() / 2));
  for (size_t i = 0; i < digits.size(); i += 2)
    body += QChar(BodyBase + (digits[i] - '0') * 10 + (digits[i + 1] - '0'));

  const int noise = std::max(0, len - 3 - static_cast<int>(body.size()));
  std::string header;
  AppendDigits(header, noise, 3);
  QString result;
  result.reserve(3 + body.size() + noise);
  for (char c : header) result += QChar(c + HeaderShift);
  result += body;
  for (int i = 0; i < noise; ++i) result += QChar(dice(NoiseLow, NoiseHigh));
  return result;
}

// The code units of an ordinary value; nothing when the value is not one.
std::optional<Units> Unscramble(const QString &value) {
  if (value.size() < 3) return std::nullopt;
  int noise = 0;
  for (int i = 0; i < 3; ++i) {
    const int d = value[i].unicode() - HeaderShift - '0';
    if (d < 0 || d > 9) return std::nullopt;
    noise = noise * 10 + d;
  }
  const qsizetype bodyEnd = value.size() - noise;
  if (bodyEnd < 3) return std::nullopt;
  if (bodyEnd == 3) return Units{};

  std::vector<int> digits;
  digits.reserve(static_cast<size_t>(bodyEnd - 3) * 2);
  for (qsizetype i = 3; i < bodyEnd; ++i) {
    const int pair = value[i].unicode() - BodyBase;
    if (pair < 0 || pair > 99) return std::nullopt;
    digits.push_back(pair / 10);
    digits.push_back(pair % 10);
  }
  if (digits.size() < 6) return std::nullopt;
  const int multiplier = digits[1];
  const size_t tail = static_cast<size_t>(digits[2]);
  const int offset = digits[3] * 100 + digits[4] * 10 + digits[5];
  if (multiplier == 0 || digits.size() - 6 < tail) return std::nullopt;
  const size_t groupsEnd = digits.size() - tail;
  if ((groupsEnd - 6) % 3 != 0) return std::nullopt;

  Units units;
  units.reserve((groupsEnd - 6) / 3);
  for (size_t i = 6; i < groupsEnd; i += 3) {
    const int v = digits[i] * 100 + digits[i + 1] * 10 + digits[i + 2] - offset;
    if (v < 0) return std::nullopt;
    units.push_back(static_cast<uint16_t>((2 * v + multiplier) / (2 * multiplier)));
  }
  return units;
}

}  // namespace

QString ScrambleText(const QString &Text, int32_t Len) {
  if (Len > MaxLen) {
    ShowPlainMessage(QStringLiteral("EndLaenge max. = 999"));
    Len = MaxLen;
  }
  Len = std::max(Len, 0);  // any length below the header's gets no noise
  Units units(Text.utf16(), Text.utf16() + Text.size());
  bool wide = false;
  for (uint16_t u : units) wide = wide || u > 255;
  if (!wide) return Scramble(units, Len);

  Units bytes;
  bytes.reserve(units.size() * 2);
  for (uint16_t u : units) {
    bytes.push_back(u >> 8);
    bytes.push_back(u & 0xff);
  }
  return QString(QChar(WideMark)) + Scramble(bytes, Len - 1);
}

QString UnscrambleText(const QString &Text) {
  if (Text.isEmpty()) return {};
  const bool wide = Text[0] == QChar(WideMark);
  const auto units = Unscramble(wide ? Text.mid(1) : Text);
  if (!units) return {};
  if (!wide) return QString(reinterpret_cast<const QChar *>(units->data()), static_cast<qsizetype>(units->size()));

  if (units->size() % 2 != 0) return {};
  QString text;
  text.reserve(static_cast<qsizetype>(units->size() / 2));
  for (size_t i = 0; i < units->size(); i += 2) {
    if ((*units)[i] > 255 || (*units)[i + 1] > 255) return {};
    text += QChar(static_cast<char16_t>((*units)[i] << 8 | (*units)[i + 1]));
  }
  return text;
}
