#pragma once

class QWidget;

// Stay-on-top mode of a top-level window. Switching it keeps a shown window
// shown.
bool IsStayOnTopMode(const QWidget *window);
void SetStayOnTopMode(QWidget *window, bool onTop);
