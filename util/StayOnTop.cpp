/*
 * Reads and switches a window's stay-on-top flag, and provides a scope guard that clears the flag
 * on construction and restores it on destruction.
 */
#include "StayOnTop.h"

#include <QWidget>
#include <QWindow>

bool IsStayOnTopMode(const QWidget *window) { return window->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

void SetStayOnTopMode(QWidget *window, bool onTop) {
  Qt::WindowFlags flags = window->windowFlags();
  flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
  if (flags == window->windowFlags()) return;
  if (QWindow *handle = window->windowHandle()) {
    // Changed in place: recreating the native window would hide it.
    window->overrideWindowFlags(flags);
    handle->setFlags(flags);
  } else {
    window->setWindowFlags(flags);
  }
}

// A null window is accepted: FWasPinned is then false, so neither constructor nor destructor
// touches the pointer.
TUnpinned::TUnpinned(QWidget *window) : FWindow(window), FWasPinned(window && IsStayOnTopMode(window)) {
  if (FWasPinned) SetStayOnTopMode(FWindow, false);
}

TUnpinned::~TUnpinned() {
  if (FWasPinned) SetStayOnTopMode(FWindow, true);
}
