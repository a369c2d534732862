#include "PayloadText.h"

#include <algorithm>

#include "LogMemo.h"
#include "Utf8.h"

namespace {

QString FromUtf8(const std::string &aBytes, size_t aCount) {
  return QString::fromUtf8(aBytes.data(), static_cast<qsizetype>(aCount));
}

QString NotShown(size_t aCount) {
  return QStringLiteral("\u2026 [%1 more bytes not shown]").arg(static_cast<qulonglong>(aCount));
}

// ShownText of aBytes, of which aMoreBytes more were never at hand.
QString ShownText(const std::string &aBytes, size_t aMoreBytes) {
  size_t cut = std::min(aBytes.size(), MaxShownBytes);
  // Not inside a UTF-8 sequence.
  if (cut < aBytes.size())
    while (cut > MaxShownBytes - 3 && (static_cast<unsigned char>(aBytes[cut]) & 0xC0) == 0x80) --cut;
  const QString text = FromUtf8(aBytes, cut);
  qsizetype used = 0;
  const QString shown = VisibleText(text, MaxShownChars, used);
  // The marks took the room: what is left counts from the bytes of the text shown.
  if (used < text.size()) cut = std::min(cut, static_cast<size_t>(text.left(used).toUtf8().size()));
  const size_t left = aBytes.size() - cut + aMoreBytes;
  return left == 0 ? shown : shown + NotShown(left);
}

}  // namespace

QString ShownText(const std::string &aBytes) { return ShownText(aBytes, 0); }

QString PayloadText(const std::string &aBytes) {
  if (ValidUtf8(aBytes)) return ShownText(aBytes);
  static const char Digits[] = "0123456789abcdef";
  const size_t shown = std::min(aBytes.size(), MaxShownHexBytes);
  QString text = aBytes.size() == 1 ? QStringLiteral("[binary, 1 byte]")
                                    : QStringLiteral("[binary, %1 bytes]").arg(static_cast<qulonglong>(aBytes.size()));
  text.reserve(text.size() + static_cast<qsizetype>(shown * 3) + 40);
  for (size_t i = 0; i < shown; ++i) {
    const auto b = static_cast<unsigned char>(aBytes[i]);
    text += QLatin1Char(' ');
    text += QLatin1Char(Digits[b >> 4]);
    text += QLatin1Char(Digits[b & 0x0F]);
  }
  if (shown < aBytes.size()) text += NotShown(aBytes.size() - shown);
  return text;
}

QString PropertiesText(const pelko::mqtt::TProperties &aProperties) {
  if (!aProperties.ContentType && aProperties.UserProperties.empty()) return {};
  // Our words and the broker's texts as one text (ours have nothing to mark),
  // gathered only as far as ShownText shows them.
  std::string line;
  size_t left = 0;
  const auto put = [&](std::string_view aText) {
    const size_t room = line.size() > MaxShownBytes ? 0 : MaxShownBytes + 1 - line.size();
    line.append(aText.substr(0, room));
    left += aText.size() - std::min(aText.size(), room);
  };
  const auto quoted = [&](const std::string &aText) {
    put("\"");
    put(aText);
    put("\"");
  };
  if (aProperties.ContentType) {
    put("Content Type: ");
    quoted(*aProperties.ContentType);
  }
  const char *separator = aProperties.ContentType ? "; User Properties: " : "User Properties: ";
  for (const auto &[name, value] : aProperties.UserProperties) {
    put(separator);
    quoted(name);
    put(" = ");
    quoted(value);
    separator = ", ";
  }
  return ShownText(line, left);
}
