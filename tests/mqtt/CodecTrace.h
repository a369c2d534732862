#pragma once

// Records every event a codec raises as one text line, so that tests can
// compare what two parses reported.

#include <string>
#include <string_view>
#include <vector>

#include "HexText.h"
#include "uMQTT.h"

class TCodecTrace {
public:
  // Assigns every event of aParser.
  explicit TCodecTrace(TMQTTParser &aParser);
  std::vector<std::string> Lines;

private:
  void Add(std::string aLine) { Lines.push_back(std::move(aLine)); }
};
