#include "WindowSubscriptions.h"

void TWindowSubscriptions::Add(const QString &aTopic) {
  if (!FTopics.contains(aTopic)) FTopics.append(aTopic);
}

void TWindowSubscriptions::Clear() { FTopics.clear(); }
