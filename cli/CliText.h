#pragma once

// Text from outside (certificate names, topics, reason texts) made safe for
// a terminal before it goes into a diagnostic line.

#include <string>
#include <string_view>

// aText with every control character (C0, DEL, C1), every invisible format
// or separator character (bidi controls, zero-width characters, the BOM,
// line and paragraph separators, tags) and every byte that is not UTF-8
// written as an escape: \n \r \t, \xNN for single bytes, \uNNNN or
// \UNNNNNNNN for code points; a backslash becomes \\.
std::string CliEscaped(std::string_view aText);
