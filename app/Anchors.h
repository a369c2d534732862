#pragma once

#include <QObject>
#include <QRect>
#include <QSize>
#include <QVector>

class QWidget;

// Keeps child controls at fixed distances to the edges of their parent,
// like form-designer anchors: a control anchored left and right stretches
// with the parent's width, one anchored right only moves with it.
class TAnchors : public QObject {
public:
  enum Edge { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

  // Remembers the parent's current size as the design size.
  explicit TAnchors(QWidget *parent);
  // For a parent whose size the framework sets (a tab page): growth is
  // measured on `reference`, which grows with the parent, against its
  // design size.
  TAnchors(QWidget *parent, QWidget *reference, QSize referenceDesignSize);

  // The control's current geometry is its design geometry.
  void Add(QWidget *control, int edges);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  struct Entry {
    QWidget *Control;
    int Edges;
    QRect Design;
  };
  void Apply();

  QWidget *FParent;
  QWidget *FReference;
  QSize FDesignSize;
  QVector<Entry> FEntries;
};
