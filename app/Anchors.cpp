#include "Anchors.h"

#include <QEvent>
#include <QWidget>

TAnchors::TAnchors(QWidget *parent) : TAnchors(parent, parent, parent->size()) {}

TAnchors::TAnchors(QWidget *parent, QWidget *reference, QSize referenceDesignSize)
    : QObject(parent), FParent(parent), FReference(reference), FDesignSize(referenceDesignSize) {
  parent->installEventFilter(this);
}

void TAnchors::Add(QWidget *control, int edges) { FEntries.push_back({control, edges, control->geometry()}); }

bool TAnchors::eventFilter(QObject *watched, QEvent *event) {
  if (watched == FParent && event->type() == QEvent::Resize) Apply();
  return false;
}

// One axis: a control tied to both edges stretches, one tied to the far edge
// only moves with it, one tied to the near edge (or neither) stays put.
static void Place(bool nearEdge, bool farEdge, int designPos, int designLen, int grow, int &pos, int &len) {
  pos = designPos;
  len = designLen;
  if (nearEdge && farEdge)
    len = designLen + grow;
  else if (farEdge)
    pos = designPos + grow;
}

void TAnchors::Apply() {
  const int dw = FReference->width() - FDesignSize.width();
  const int dh = FReference->height() - FDesignSize.height();
  for (const Entry &e : FEntries) {
    int x, w, y, h;
    Place(e.Edges & akLeft, e.Edges & akRight, e.Design.x(), e.Design.width(), dw, x, w);
    Place(e.Edges & akTop, e.Edges & akBottom, e.Design.y(), e.Design.height(), dh, y, h);
    e.Control->setGeometry(x, y, w, h);
  }
}
