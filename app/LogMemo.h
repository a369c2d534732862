#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>

// The window's log: plain text only, one line per entry. Lines that arrive
// in a burst are collected and drawn together, so a busy subscription does
// not redraw the log once per message; reading the log sees every line.
class TLogMemo : public QPlainTextEdit {
public:
  explicit TLogMemo(QWidget *parent = nullptr);

  void AppendLine(const QString &line);
  // Every line, including those not drawn yet.
  QStringList Lines();
  void Clear();
  // Draws the collected lines now.
  void Flush();

private:
  QStringList FPending;
  QTimer FFlushTimer;
};
