#include "LogMemo.h"

namespace {

// Longest time a line waits before it is drawn.
constexpr int FlushDelayMs = 25;
// Lines drawn as one paragraph of the document. A paragraph costs far more
// memory than its line breaks, so a burst is kept in paragraphs of this many
// lines, each line still shown and copied as a line of its own.
constexpr int LinesPerParagraph = 64;

}  // namespace

TLogMemo::TLogMemo(QWidget *parent) : QPlainTextEdit(parent) {
  FFlushTimer.setSingleShot(true);
  FFlushTimer.setInterval(FlushDelayMs);
  connect(&FFlushTimer, &QTimer::timeout, this, &TLogMemo::Flush);
}

void TLogMemo::AppendLine(const QString &line) {
  FPending.append(line);
  if (!FFlushTimer.isActive()) FFlushTimer.start();
}

void TLogMemo::Flush() {
  FFlushTimer.stop();
  if (FPending.isEmpty()) return;
  qsizetype size = 0;
  for (const QString &line : std::as_const(FPending)) size += line.size() + 1;
  QString text;
  text.reserve(size);
  for (qsizetype i = 0; i < FPending.size(); ++i) {
    if (i > 0) text += i % LinesPerParagraph == 0 ? QChar(u'\n') : QChar(QChar::LineSeparator);
    text += FPending[i];
  }
  FPending.clear();
  appendPlainText(text);
}

QStringList TLogMemo::Lines() {
  Flush();
  // An empty log and a log of one empty line look the same here.
  if (document()->isEmpty()) return {};
  return toPlainText().split(QLatin1Char('\n'));
}

void TLogMemo::Clear() {
  FFlushTimer.stop();
  FPending.clear();
  clear();
}
