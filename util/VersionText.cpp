/*
 * Formats the four numbers of the executable's own version record as text, turning a failed read
 * into an exception.
 */
#include "VersionText.h"

#include "VersionRecord.h"

QString FormatVersionText(uint16_t Major, uint16_t Minor, uint16_t Release, uint16_t Build) {
  return QStringLiteral("v%1.%2 R%3 Build %4").arg(Major).arg(Minor).arg(Release).arg(Build);
}

QString GetVersionText() {
  TVersionRecord r;
  std::string error;
  // The reader's error text becomes part of what().
  if (!ReadOwnVersionRecord(r, error)) throw EVersionError("Cannot read the version: " + error);
  return FormatVersionText(r.Major, r.Minor, r.Release, r.Build);
}
