#pragma once

class QWidget;

// Stay-on-top mode of a top-level window. Switching it keeps a shown window
// shown.
bool IsStayOnTopMode(const QWidget *window);
void SetStayOnTopMode(QWidget *window, bool onTop);

// While it lives, the window is an ordinary window, so that a pinned window
// does not cover the dialog it opens; afterwards it is pinned again if it was.
class TUnpinned {
public:
  explicit TUnpinned(QWidget *window);
  ~TUnpinned();
  TUnpinned(const TUnpinned &) = delete;
  TUnpinned &operator=(const TUnpinned &) = delete;

  // The window was in stay-on-top mode before.
  bool WasPinned() const { return FWasPinned; }

private:
  QWidget *FWindow;
  bool FWasPinned;
};
