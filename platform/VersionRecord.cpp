#include "VersionRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace {

constexpr char SectionName[] = "pelko_version";
constexpr char Magic[8] = {'P', 'E', 'L', 'K', 'O', 'V', 'E', 'R'};
constexpr std::size_t RecordSize = 16;
constexpr uint32_t ShtNobits = 8;
constexpr uint16_t ShnXindex = 0xffff;
constexpr uint64_t MaxSections = 1u << 20;
constexpr uint64_t MaxNameTable = 16u << 20;

// Little-endian field readers over a byte buffer; the caller checks bounds.
uint64_t Field(const unsigned char *p, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

struct Section {
  uint32_t Name = 0;
  uint32_t Type = 0;
  uint64_t Offset = 0;
  uint64_t Size = 0;
  uint32_t Link = 0;
};

class ElfFile {
public:
  ElfFile(const std::string &path, std::string &error) : FPath(path), FError(error) {}
  ~ElfFile() {
    if (FFd >= 0) ::close(FFd);
  }
  ElfFile(const ElfFile &) = delete;
  ElfFile &operator=(const ElfFile &) = delete;

  bool Open() {
    FFd = ::open(FPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (FFd < 0) return Fail("cannot open " + FPath + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(FFd, &st) != 0 || st.st_size < 0) return Fail("cannot read " + FPath);
    FSize = static_cast<uint64_t>(st.st_size);
    return true;
  }

  bool Read(uint64_t offset, uint64_t length, std::vector<unsigned char> &out) {
    if (offset > FSize || length > FSize - offset) return Damaged("a table lies beyond the end of the file");
    out.resize(static_cast<std::size_t>(length));
    for (uint64_t done = 0; done < length;) {
      const ssize_t n =
          ::pread(FFd, out.data() + done, static_cast<size_t>(length - done), static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Fail("cannot read " + FPath);
      done += static_cast<uint64_t>(n);
    }
    return true;
  }

  bool Fail(const std::string &text) {
    FError = text;
    return false;
  }
  bool Damaged(const std::string &what) { return Fail(FPath + " is damaged: " + what); }
  const std::string &Path() const { return FPath; }

private:
  std::string FPath;
  std::string &FError;
  int FFd = -1;
  uint64_t FSize = 0;
};

}  // namespace

bool ReadVersionRecord(const std::string &Path, TVersionRecord &Record, std::string &Error) {
  ElfFile elf(Path, Error);
  if (!elf.Open()) return false;

  std::vector<unsigned char> head;
  if (!elf.Read(0, 16, head) || std::memcmp(head.data(),
                                            "\x7f"
                                            "ELF",
                                            4) != 0)
    return elf.Fail(Path + " is not an executable in ELF format");
  const bool wide = head[4] == 2;
  if ((head[4] != 1 && head[4] != 2) || head[5] != 1) return elf.Fail(Path + " is an ELF file of an unsupported kind");

  // File header and section header layout for 32- and 64-bit files.
  const int addr = wide ? 8 : 4;
  const uint64_t headSize = wide ? 64 : 52;
  if (!elf.Read(0, headSize, head)) return false;
  const unsigned char *h = head.data();
  const uint64_t shoff = Field(h + (wide ? 0x28 : 0x20), addr);
  const uint64_t shentsize = Field(h + (wide ? 0x3A : 0x2E), 2);
  uint64_t shnum = Field(h + (wide ? 0x3C : 0x30), 2);
  uint64_t shstrndx = Field(h + (wide ? 0x3E : 0x32), 2);
  const uint64_t minEntry = wide ? 64 : 40;
  if (shoff == 0) return elf.Fail(Path + " has no version record (no section table)");
  if (shentsize < minEntry) return elf.Damaged("bad section header size");

  auto parse = [&](const unsigned char *p) {
    Section s;
    s.Name = static_cast<uint32_t>(Field(p, 4));
    s.Type = static_cast<uint32_t>(Field(p + 4, 4));
    s.Offset = Field(p + (wide ? 24 : 16), addr);
    s.Size = Field(p + (wide ? 32 : 20), addr);
    s.Link = static_cast<uint32_t>(Field(p + (wide ? 40 : 24), 4));
    return s;
  };

  // Large section counts and name-table indexes live in section 0.
  std::vector<unsigned char> first;
  if (!elf.Read(shoff, shentsize, first)) return false;
  const Section zero = parse(first.data());
  if (shnum == 0) shnum = zero.Size;
  if (shstrndx == ShnXindex) shstrndx = zero.Link;
  if (shnum == 0 || shnum > MaxSections) return elf.Damaged("bad section count");
  if (shstrndx >= shnum) return elf.Damaged("bad section name table index");

  std::vector<unsigned char> table;
  if (!elf.Read(shoff, shnum * shentsize, table)) return false;
  const Section names = parse(table.data() + shstrndx * shentsize);
  if (names.Size > MaxNameTable) return elf.Damaged("section name table too large");
  std::vector<unsigned char> nameData;
  if (!elf.Read(names.Offset, names.Size, nameData)) return false;

  const std::size_t wanted = sizeof SectionName;  // with its NUL
  for (uint64_t i = 1; i < shnum; ++i) {
    const Section s = parse(table.data() + i * shentsize);
    if (s.Name >= nameData.size() || nameData.size() - s.Name < wanted) continue;
    if (std::memcmp(nameData.data() + s.Name, SectionName, wanted) != 0) continue;
    if (s.Type == ShtNobits || s.Size < RecordSize) return elf.Damaged("version record too short");
    std::vector<unsigned char> data;
    if (!elf.Read(s.Offset, RecordSize, data)) return false;
    if (std::memcmp(data.data(), Magic, sizeof Magic) != 0) return elf.Damaged("version record has a bad mark");
    Record.Major = static_cast<uint16_t>(Field(data.data() + 8, 2));
    Record.Minor = static_cast<uint16_t>(Field(data.data() + 10, 2));
    Record.Release = static_cast<uint16_t>(Field(data.data() + 12, 2));
    Record.Build = static_cast<uint16_t>(Field(data.data() + 14, 2));
    return true;
  }
  return elf.Fail(Path + " has no version record");
}

bool ReadOwnVersionRecord(TVersionRecord &Record, std::string &Error) {
  if (ReadVersionRecord("/proc/self/exe", Record, Error)) return true;
  // Name the executable itself in the message, not the link to it.
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  const std::string self = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  if (!self.empty()) {
    const std::string link = "/proc/self/exe";
    for (auto at = Error.find(link); at != std::string::npos; at = Error.find(link, at + self.size()))
      Error.replace(at, link.size(), self);
  }
  return false;
}
