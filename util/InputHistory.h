// Input history lists of drop-down text boxes.
#pragma once

#include <cstdint>

class QComboBox;

// Puts the box's edit text at the top of its item list unless the list holds
// it already (case-insensitive), then drops the entry at position Limit.
void AddToHistory(QComboBox *Box, int32_t Limit);
