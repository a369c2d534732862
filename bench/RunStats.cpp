// Runs a command once and appends "wall-ms cpu-ms peak-rss-kb status" to a
// file: wall time by the monotonic clock, CPU time (user + system) and peak
// resident set size from wait4's rusage, all of the command alone.
//
//   run_stats OUTFILE COMMAND [ARG ...]
//
// The command's stdin, stdout and stderr are those of run_stats. The exit
// status is the command's (128 + n for a signal n).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <ctime>

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: run_stats OUTFILE COMMAND [ARG ...]\n");
    return 2;
  }
  timespec start{}, end{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = ::fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    ::execvp(argv[2], argv + 2);
    std::perror("run_stats: exec");
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return 2;
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  const double wall = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
  const double cpu =
      (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::FILE *out = std::fopen(argv[1], "a");
  if (!out) return 2;
  std::fprintf(out, "%.3f %.3f %ld %d\n", wall, cpu, usage.ru_maxrss, code);
  std::fclose(out);
  return code;
}
