// Stored-text scrambling: a value that does not show its text at a glance.
#pragma once

#include <QString>

#include <cstdint>

// Scrambles Text into a value of Len characters (longer when the text does
// not fit). Len is at most 999; larger lengths show a message and are
// treated as 999.
QString ScrambleText(const QString &Text, int32_t Len);

// Turns a value made by ScrambleText back into its text. Anything else gives
// the empty text.
QString UnscrambleText(const QString &Text);
