// Prints how long the window's save and load of its settings take through the
// registry routines (one file replace per value), and the scrambler's speed.
#include "RegistryValues.h"
#include "Scrambler.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

const QString Name = QStringLiteral("PelkoMQTTClient");

// The close-time writes of the window: 12 single values, 4 counts and full
// histories (5 + 5 + 5 + 10 entries).
void SaveAll() {
  for (const char *n : {"Top", "Left", "Width", "Height"}) WriteRegInteger(Name, QString::fromLatin1(n), 100);
  WriteRegBool(Name, QStringLiteral("StyOnTop"), true);
  for (const char *n : {"Port", "Addr", "Topic", "Msg", "User"})
    WriteRegString(Name, QString::fromLatin1(n), QStringLiteral("some text"));
  WriteRegBool(Name, QStringLiteral("RetainMsg"), true);
  WriteRegString(Name, QStringLiteral("Pswd"), ScrambleText(QStringLiteral("password"), 50));
  const std::pair<const char *, int> lists[] = {{"Addr", 5}, {"Port", 5}, {"Topic", 5}, {"Msg", 10}};
  for (const auto &[n, count] : lists) {
    const QString name = QString::fromLatin1(n);
    WriteRegInteger(Name, name + QStringLiteral("Count"), count);
    for (int i = 0; i < count; ++i) WriteRegString(Name, name + QString::number(i), QStringLiteral("entry %1").arg(i));
  }
}

int LoadAll() {
  int sum = 0;
  for (const char *n : {"Top", "Left", "Width", "Height"}) sum += ReadRegInteger(Name, QString::fromLatin1(n), 0);
  sum += ReadRegBool(Name, QStringLiteral("StyOnTop"), true);
  for (const char *n : {"Port", "Addr", "Topic", "Msg", "User"})
    sum += static_cast<int>(ReadRegString(Name, QString::fromLatin1(n), {}).size());
  sum += static_cast<int>(UnscrambleText(ReadRegString(Name, QStringLiteral("Pswd"), {})).size());
  for (const char *n : {"Addr", "Port", "Topic", "Msg"}) {
    const QString name = QString::fromLatin1(n);
    const int count = ReadRegInteger(Name, name + QStringLiteral("Count"), 0);
    for (int i = 0; i < count; ++i) sum += static_cast<int>(ReadRegString(Name, name + QString::number(i), {}).size());
  }
  return sum;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));

  constexpr int Rounds = 5;
  auto t = Clock::now();
  for (int i = 0; i < Rounds; ++i) SaveAll();
  std::printf("settings save (46 values): %.1f ms\n", Ms(t) / Rounds);
  t = Clock::now();
  int sum = 0;
  for (int i = 0; i < Rounds; ++i) sum += LoadAll();
  std::printf("settings load (46 values): %.1f ms (%d)\n", Ms(t) / Rounds, sum);

  constexpr int Texts = 20000;
  t = Clock::now();
  int len = 0;
  for (int i = 0; i < Texts; ++i)
    len += static_cast<int>(UnscrambleText(ScrambleText(QStringLiteral("pass word %1").arg(i), 50)).size());
  std::printf("scramble + unscramble: %.2f us per text (%d)\n", Ms(t) * 1000 / Texts, len);
  return 0;
}
