#pragma once

#include <QString>
#include <QStringList>

// The filters the window has subscribed with its Subscribe button and not
// unsubscribed since, and which of them the current connection renews and
// the broker has not answered for yet.
class TWindowSubscriptions {
public:
  const QStringList &Topics() const { return FTopics; }
  bool IsEmpty() const { return FTopics.isEmpty(); }
  // Subscribed (once, however often asked).
  void Add(const QString &aTopic);
  // Every filter goes: unsubscribed, or forgotten.
  void Clear();

  // Online again: the client renews every filter held.
  void RenewAll() { FRenewing = FTopics; }
  // The link went down: nothing is being renewed.
  void EndRenewal() { FRenewing.clear(); }
  // The broker answered for aTopic: true when that answer was a renewal's.
  bool Answered(const QString &aTopic) { return FRenewing.removeAll(aTopic) > 0; }
  // The broker refused aTopic, which the client then dropped: true when the
  // window held it and it was the last one held.
  bool Refused(const QString &aTopic) { return FTopics.removeAll(aTopic) > 0 && FTopics.isEmpty(); }

private:
  QStringList FTopics;
  QStringList FRenewing;
};
