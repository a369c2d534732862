// pelko-mqtt: subscribe and publish from the command line.

#include <QCoreApplication>

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CliOptions.h"
#include "CliOutput.h"
#include "CliPub.h"
#include "CliReplay.h"
#include "CliRr.h"
#include "CliSub.h"
#include "CliText.h"
#include "VersionRecord.h"

namespace {

void Print(std::FILE *aStream, const std::string &aText) {
  std::fwrite(aText.data(), 1, aText.size(), aStream);
  std::fflush(aStream);
}

// The password of an -L URL: between the ":" after the user name and the "@".
void HideUrlPassword(char *anUrl) {
  char *start = std::strstr(anUrl, "://");
  if (!start) return;
  start += 3;
  char *end = start + std::strcspn(start, "/");
  char *at = nullptr;
  for (char *c = start; c < end; ++c)
    if (*c == '@') at = c;
  if (!at) return;
  char *colon = static_cast<char *>(std::memchr(start, ':', static_cast<size_t>(at - start)));
  if (colon) std::memset(colon + 1, '*', static_cast<size_t>(at - colon - 1));
}

// The password is not left readable in the process list.
void HidePassword(int argc, char **argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-P") == 0) {
      std::memset(argv[i + 1], '*', std::strlen(argv[i + 1]));
      ++i;
    } else if (std::strcmp(argv[i], "-L") == 0) {
      HideUrlPassword(argv[i + 1]);
      ++i;
    }
}

}  // namespace

int main(int argc, char **argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  HidePassword(argc, argv);

  const TCliParseResult parsed = ParseCliOptions(args);
  if (!parsed.Ok) {
    Print(stderr, "pelko-mqtt: " + CliEscaped(parsed.Error) + "\n" + CliUsage());
    return ceUsage;
  }
  const TCliOptions &options = parsed.Options;
  if (options.Command == TCliCommand::Help) {
    Print(stdout, CliUsage());
    return ceSuccess;
  }
  if (options.Command == TCliCommand::Version) {
    TVersionRecord v;
    std::string error;
    if (!ReadOwnVersionRecord(v, error)) {
      Print(stderr, "pelko-mqtt: " + CliEscaped(error) + "\n");
      return ceUsage;
    }
    Print(stdout, "pelko-mqtt " + std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." +
                      std::to_string(v.Release) + "." + std::to_string(v.Build) + "\n");
    return ceSuccess;
  }

  // A closed stdout shows up as EPIPE: sub then ends with DISCONNECT and status 0.
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication app(argc, argv);
  TCliOutput output(STDOUT_FILENO);

  if (options.Command == TCliCommand::Sub) {
    TCliSub sub(options, output);
    sub.Start();
    return QCoreApplication::exec();
  }
  if (options.Command == TCliCommand::Rr) {
    TCliRr rr(options, output);
    if (!rr.Prepare()) return ceUsage;
    rr.Start();
    return QCoreApplication::exec();
  }
  if (options.Source == TCliSource::Replay) {
    TCliReplay replay(options);
    if (!replay.Prepare()) return ceUsage;
    replay.Start();
    return QCoreApplication::exec();
  }
  TCliPub pub(options);
  if (!pub.Prepare()) return ceUsage;
  pub.Start();
  return QCoreApplication::exec();
}
