#pragma once

class QFont;

// Tahoma, 11 pixels high; a condensed sans serif where Tahoma is missing.
QFont WindowFont();
