#pragma once

class QFont;
class QWidget;

// Tahoma, 11 pixels high; a condensed sans serif where Tahoma is missing.
QFont WindowFont();

// Stay-on-top mode of a top-level window. Switching it keeps a shown window
// shown.
bool IsStayOnTopMode(const QWidget *window);
void SetStayOnTopMode(QWidget *window, bool onTop);
