// Reads the version record that pelko_embed_version() puts into an
// executable (the ELF section "pelko_version").
#pragma once

#include <cstdint>
#include <string>

struct TVersionRecord {
  uint16_t Major = 0;
  uint16_t Minor = 0;
  uint16_t Release = 0;
  uint16_t Build = 0;
};

// Reads the record from the ELF file at Path. On failure returns false and
// sets Error to a sentence saying what is wrong.
bool ReadVersionRecord(const std::string &Path, TVersionRecord &Record, std::string &Error);

// The same for the running executable (/proc/self/exe).
bool ReadOwnVersionRecord(TVersionRecord &Record, std::string &Error);
