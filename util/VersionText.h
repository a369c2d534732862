// The version text of the running executable.
#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

// Raised by GetVersionText when the running executable carries no readable
// version record; what() says why.
class EVersionError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// "v1.0 R7 Build 12" from the file version 1.0.7.12.
QString FormatVersionText(uint16_t Major, uint16_t Minor, uint16_t Release, uint16_t Build);

// The file version of the running executable as "v%d.%d R%d Build %d".
// Throws EVersionError when the executable has no version record.
QString GetVersionText();
