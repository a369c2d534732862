#include "MessageRecorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

TMessageRecorder::~TMessageRecorder() { Stop(); }

bool TMessageRecorder::Start(const std::string &aFileName, std::string &anError) {
  Stop();
  const int fd = ::open(aFileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    anError = FError = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    anError = FError = "it is a folder";
    return false;
  }
  FFd = fd;
  FFileName = aFileName;
  FCount = 0;
  FError.clear();
  return true;
}

bool TMessageRecorder::Record(const TRecordMessage &aMessage) {
  if (FFd < 0) return false;
  FLine.clear();
  AppendMessageJson(FLine, aMessage);
  FLine.push_back('\n');
  size_t done = 0;
  while (done < FLine.size()) {
    const ssize_t n = ::write(FFd, FLine.data() + done, FLine.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      FError = n < 0 ? std::strerror(errno) : "nothing was written";
      Stop();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Writing on into a removed file would keep nothing.
  struct stat st {};
  if (::fstat(FFd, &st) == 0 && st.st_nlink == 0 && S_ISREG(st.st_mode)) {
    FError = "the file was removed";
    Stop();
    return false;
  }
  ++FCount;
  return true;
}

void TMessageRecorder::Stop() {
  if (FFd < 0) return;
  ::close(FFd);
  FFd = -1;
}
