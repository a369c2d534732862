#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// A test broker's process: started quietly, waited for until it listens,
// ended and reaped.

// Starts anArgv (searched on PATH when it has no "/") with standard input and
// output, and standard error too unless aKeepStderr, on /dev/null. The pid, or
// -1 with aError set.
pid_t SpawnQuiet(const std::vector<std::string> &anArgv, bool aKeepStderr, std::string &aError);

enum class TStartWait { Listening, Exited, TimedOut };
// Waits up to aLimit for 127.0.0.1:aPort to accept connections. A process
// that ends meanwhile is reaped and aPid becomes -1.
TStartWait WaitUntilListening(pid_t &aPid, uint16_t aPort, std::chrono::seconds aLimit);

// Sends aSignal and reaps the process; aPid becomes -1. Nothing for aPid <= 0.
void EndProcess(pid_t &aPid, int aSignal);
