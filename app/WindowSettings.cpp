/*
 * Turns a TWindowSettings into named registry values and back. Loading reads the values one at a
 * time, each with its default given at the call, while saving passes them to a single TRegWriter
 * and ends with Commit. The two functions must agree on every value name: some are the constants
 * below, others are literals repeated in both. A name changed on one side only raises no error,
 * the setting just reads as its default again. A password kept in the keyring is represented here
 * by a flag and an empty value.
 */
#include "WindowSettings.h"

#include <QList>
#include <QPair>
#include <algorithm>

#include "RegistryValues.h"
#include "Scrambler.h"

namespace {

// The host offered on a first run: a public test broker.
const QString DefaultHost = QStringLiteral("test.mosquitto.org");
const QString DefaultPort = QStringLiteral("1883");
// Same path as the initializer of WebSocketPath in TWindowSettings; the two need changing
// together.
const QString DefaultWebSocketPath = QStringLiteral("/mqtt");
// Stored length of the scrambled password.
constexpr int PasswordLength = 50;
// Most history entries loaded per list; a hand-edited count cannot make the
// window read and list millions of values.
constexpr int MaxHistoryEntries = 100;

// (value name, list) of the four histories, in load and save order.
const QList<QPair<QString, QStringList TWindowSettings::*>> &Histories() {
  // Built on the first call and shared afterwards. Pointers to members, not to lists, let one
  // table serve both the settings being filled and the const ones being saved.
  static const QList<QPair<QString, QStringList TWindowSettings::*>> histories = {
      {QStringLiteral("Addr"), &TWindowSettings::AddrHistory},
      {QStringLiteral("Port"), &TWindowSettings::PortHistory},
      {QStringLiteral("Topic"), &TWindowSettings::TopicHistory},
      {QStringLiteral("Msg"), &TWindowSettings::MsgHistory}};
  return histories;
}

const QString TlsCaFile = QStringLiteral("TlsCaFile");
const QString TlsCertFile = QStringLiteral("TlsCertFile");
const QString TlsKeyFile = QStringLiteral("TlsKeyFile");
const QString TlsInsecure = QStringLiteral("TlsInsecure");
const QString TlsAlpn = QStringLiteral("TlsAlpn");
const QString ProxyType = QStringLiteral("ProxyType");
const QString ProxyHost = QStringLiteral("ProxyHost");
const QString ProxyPort = QStringLiteral("ProxyPort");
const QString ProxyUser = QStringLiteral("ProxyUser");
const QString ProxyPswd = QStringLiteral("ProxyPswd");
const QString UseKeyring = QStringLiteral("UseKeyring");
const QString PswdInKeyring = QStringLiteral("PswdInKeyring");
const QString ProxyPswdInKeyring = QStringLiteral("ProxyPswdInKeyring");

// The scrambled password of aValue; an empty one when there is none.
QString ReadPassword(const QString &aRegName, const QString &aValue, bool &anUnreadable) {
  const QString stored = ReadRegString(aRegName, aValue, QString());
  // With PasswordLength 50, a stored text of 50 characters that unscrambles to nothing is a real
  // empty password, one of 37 characters sets the flag, and a missing value does not.
  const QString password = UnscrambleText(stored);
  // A scrambled empty password is exactly the stored length long; anything
  // else that reads back empty is damaged.
  anUnreadable = password.isEmpty() && !stored.isEmpty() && stored.size() != PasswordLength;
  return password;
}

// Nothing at all where the keyring holds the password.
QString StoredPassword(const QString &aPassword, bool anInKeyring) {
  // The empty string is not the same as a scrambled empty password, which is 50 characters long;
  // ReadPassword takes either one as empty without setting its flag.
  return anInKeyring ? QString() : ScrambleText(aPassword, PasswordLength);
}

}  // namespace

TWindowSettings LoadWindowSettings(const QString &aRegName, const QRect &anInside, bool &aPasswordUnreadable) {
  TWindowSettings s;
  const int top = ReadRegInteger(aRegName, QStringLiteral("Top"), anInside.y());
  const int left = ReadRegInteger(aRegName, QStringLiteral("Left"), anInside.x());
  const int width = ReadRegInteger(aRegName, QStringLiteral("Width"), anInside.width());
  const int height = ReadRegInteger(aRegName, QStringLiteral("Height"), anInside.height());
  // QRect takes left before top: Top 40, Left 100, Width 640 and Height 480 give QRect(100, 40,
  // 640, 480).
  s.Inside = QRect(left, top, width, height);
  // SaveWindowSettings spells this name the same way; changing one of them would make the choice
  // read as true on every load.
  s.StayOnTop = ReadRegBool(aRegName, QStringLiteral("StyOnTop"), true);

  s.Port = ReadRegString(aRegName, QStringLiteral("Port"), DefaultPort);
  s.Addr = ReadRegString(aRegName, QStringLiteral("Addr"), DefaultHost);
  s.Topic = ReadRegString(aRegName, QStringLiteral("Topic"), QString());
  s.Msg = ReadRegString(aRegName, QStringLiteral("Msg"), QString());
  s.RetainMsg = ReadRegBool(aRegName, QStringLiteral("RetainMsg"), true);
  s.User = ReadRegString(aRegName, QStringLiteral("User"), QString());

  s.Password = ReadPassword(aRegName, QStringLiteral("Pswd"), aPasswordUnreadable);

  for (const auto &[name, list] : Histories()) {
    // AddrCount 3 reads Addr0 to Addr2, and a count of 250 stops after Addr99. A zero or negative
    // count leaves the list empty.
    const int count = std::min(ReadRegInteger(aRegName, name + QStringLiteral("Count"), 0), MaxHistoryEntries);
    // Appending by rising index keeps the saved order. A missing entry is added as an empty text.
    for (int i = 0; i < count; ++i) (s.*list).append(ReadRegString(aRegName, name + QString::number(i), QString()));
  }

  // Added later: missing values read as plain TCP at 3.1.
  s.Tls = ReadRegBool(aRegName, QStringLiteral("Tls"), false);
  s.WebSocket = ReadRegBool(aRegName, QStringLiteral("WebSocket"), false);
  s.WebSocketPath = ReadRegString(aRegName, QStringLiteral("WebSocketPath"), DefaultWebSocketPath);
  s.Protocol = ReadRegString(aRegName, QStringLiteral("Protocol"), QString());
  s.TlsDetails.CaFile = ReadRegString(aRegName, TlsCaFile, QString());
  s.TlsDetails.CertFile = ReadRegString(aRegName, TlsCertFile, QString());
  s.TlsDetails.KeyFile = ReadRegString(aRegName, TlsKeyFile, QString());
  s.TlsDetails.Insecure = ReadRegBool(aRegName, TlsInsecure, false);
  s.TimeStamps = ReadRegBool(aRegName, QStringLiteral("TimeStamps"), false);
  s.TlsDetails.Alpn = ReadRegString(aRegName, TlsAlpn, QString());
  // The default is the Kind that TProxyDetails starts with, so a missing value leaves it
  // unchanged.
  s.Proxy.Kind = ReadRegString(aRegName, ProxyType, s.Proxy.Kind);
  s.Proxy.Host = ReadRegString(aRegName, ProxyHost, QString());
  s.Proxy.Port = ReadRegString(aRegName, ProxyPort, QString());
  s.Proxy.User = ReadRegString(aRegName, ProxyUser, QString());
  // ReadPassword overwrites its flag on each call, so passing aPasswordUnreadable again would
  // forget a damaged main password. The caller learns that at least one was unreadable, not which.
  bool proxyUnreadable = false;
  s.Proxy.Password = ReadPassword(aRegName, ProxyPswd, proxyUnreadable);
  aPasswordUnreadable = aPasswordUnreadable || proxyUnreadable;
  // When these three are missing, the keyring is wanted but both passwords still count as being in
  // the file.
  s.UseKeyring = ReadRegBool(aRegName, UseKeyring, true);
  s.PswdInKeyring = ReadRegBool(aRegName, PswdInKeyring, false);
  s.ProxyPswdInKeyring = ReadRegBool(aRegName, ProxyPswdInKeyring, false);
  return s;
}

// Writes each name that LoadWindowSettings reads, so a new setting needs a line in both.
bool SaveWindowSettings(const QString &aRegName, const TWindowSettings &aSettings) {
  const TWindowSettings &s = aSettings;
  TRegWriter reg(aRegName);
  reg.WriteInteger(QStringLiteral("Top"), s.Inside.y());
  reg.WriteInteger(QStringLiteral("Left"), s.Inside.x());
  reg.WriteInteger(QStringLiteral("Width"), s.Inside.width());
  reg.WriteInteger(QStringLiteral("Height"), s.Inside.height());
  reg.WriteBool(QStringLiteral("StyOnTop"), s.StayOnTop);
  reg.WriteString(QStringLiteral("Port"), s.Port);
  reg.WriteString(QStringLiteral("Addr"), s.Addr);
  reg.WriteString(QStringLiteral("Topic"), s.Topic);
  reg.WriteString(QStringLiteral("Msg"), s.Msg);
  reg.WriteBool(QStringLiteral("RetainMsg"), s.RetainMsg);
  reg.WriteString(QStringLiteral("User"), s.User);
  // PswdInKeyring must be true only once the keyring really holds the password: with it set, the
  // text in s.Password is not written anywhere here.
  reg.WriteString(QStringLiteral("Pswd"), StoredPassword(s.Password, s.PswdInKeyring));
  for (const auto &[name, list] : Histories()) {
    const QStringList &entries = s.*list;
    // The full size is written; the limit of 100 applies on loading only.
    reg.WriteInteger(name + QStringLiteral("Count"), static_cast<int32_t>(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) reg.WriteString(name + QString::number(i), entries[i]);
  }
  reg.WriteBool(QStringLiteral("Tls"), s.Tls);
  reg.WriteBool(QStringLiteral("WebSocket"), s.WebSocket);
  reg.WriteString(QStringLiteral("WebSocketPath"), s.WebSocketPath);
  reg.WriteString(QStringLiteral("Protocol"), s.Protocol);
  reg.WriteString(TlsCaFile, s.TlsDetails.CaFile);
  reg.WriteString(TlsCertFile, s.TlsDetails.CertFile);
  reg.WriteString(TlsKeyFile, s.TlsDetails.KeyFile);
  reg.WriteBool(TlsInsecure, s.TlsDetails.Insecure);
  reg.WriteBool(QStringLiteral("TimeStamps"), s.TimeStamps);
  reg.WriteString(TlsAlpn, s.TlsDetails.Alpn);
  reg.WriteString(ProxyType, s.Proxy.Kind);
  reg.WriteString(ProxyHost, s.Proxy.Host);
  reg.WriteString(ProxyPort, s.Proxy.Port);
  reg.WriteString(ProxyUser, s.Proxy.User);
  reg.WriteString(ProxyPswd, StoredPassword(s.Proxy.Password, s.ProxyPswdInKeyring));
  reg.WriteBool(UseKeyring, s.UseKeyring);
  reg.WriteBool(PswdInKeyring, s.PswdInKeyring);
  reg.WriteBool(ProxyPswdInKeyring, s.ProxyPswdInKeyring);
  // The single writes report nothing here, so this result is the caller's only sign of a failure.
  return reg.Commit();
}
