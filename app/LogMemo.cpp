#include "LogMemo.h"

#include <algorithm>
#include <limits>

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTime>

namespace {

// Longest time a line waits before it is drawn.
constexpr int FlushDelayMs = 100;
// Most lines and characters drawn at once, so that a flood leaves the window
// live: laying out long lines costs by the character.
constexpr qsizetype SliceLines = 2000;
constexpr qsizetype SliceChars = 128 * 1024;

bool Plain(char16_t c) { return c >= 0x20 && c < 0x7F; }

bool NeedsMark(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c == 0x200C || c == 0x200D) return false;
  const QChar::Category category = QChar::category(c);
  return category == QChar::Other_Format || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
}

// Plain ASCII, which every font shows.
void AppendMark(QString &out, char32_t c) {
  out += QStringLiteral("<U+");
  out += QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
  out += QLatin1Char('>');
}

}  // namespace

QString VisibleText(const QString &aText, qsizetype aMaxChars, qsizetype &aUsed) {
  const char16_t *const data = reinterpret_cast<const char16_t *>(aText.constData());
  const qsizetype size = aText.size();
  const qsizetype plainEnd = std::min(size, aMaxChars);
  qsizetype i = 0;
  while (i < plainEnd && Plain(data[i])) ++i;
  if (i == size || i == aMaxChars) {
    aUsed = i;
    return i == size ? aText : aText.left(i);
  }
  QString out = aText.left(i);
  QString mark;
  while (i < size) {
    char32_t c = data[i];
    qsizetype width = 1;
    if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(data[i + 1])) {
      c = QChar::surrogateToUcs4(data[i], data[i + 1]);
      width = 2;
    }
    mark.clear();
    if (NeedsMark(c))
      AppendMark(mark, c);
    else
      mark.append(aText.constData() + i, width);
    if (out.size() + mark.size() > aMaxChars) break;
    out += mark;
    i += width;
  }
  aUsed = i;
  return out;
}

QString VisibleText(const QString &aText) {
  qsizetype used = 0;
  return VisibleText(aText, std::numeric_limits<qsizetype>::max(), used);
}

TLogMemo::TLogMemo(QWidget *parent) : QPlainTextEdit(parent) {
  // A record of what arrived: selected and copied, never edited.
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // A log needs no undo history, and without one the text of dropped lines is freed.
  document()->setUndoRedoEnabled(false);
  FFlushTimer.setSingleShot(true);
  connect(&FFlushTimer, &QTimer::timeout, this, &TLogMemo::FlushSlice);
}

void TLogMemo::resizeEvent(QResizeEvent *event) {
  // A log that showed its last line follows new lines also when it is smaller.
  QScrollBar *const bar = verticalScrollBar();
  const bool atEnd = bar->value() == bar->maximum();
  QPlainTextEdit::resizeEvent(event);
  if (atEnd) bar->setValue(bar->maximum());
}

void TLogMemo::AppendLine(const QString &aLine) {
  FPending.append(FTimeStamps ? QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz ")) + VisibleText(aLine)
                              : VisibleText(aLine));
  FPendingChars += FPending.last().size() + 1;
  // Lines that come faster than they can be drawn: the oldest go first.
  while (FPending.size() > 1 && (FPending.size() > FMaxLines || FPendingChars > FMaxChars)) DropPending();
  if (!FFlushTimer.isActive()) FFlushTimer.start(FlushDelayMs);
}

void TLogMemo::DropPending() {
  FPendingChars -= FPending.first().size() + 1;
  FPending.removeFirst();
  FOverflow = true;
}

void TLogMemo::Flush() {
  FFlushTimer.stop();
  Draw(FPending.size());
}

void TLogMemo::FlushSlice() {
  qsizetype count = 0;
  qsizetype chars = 0;
  while (count < FPending.size() && count < SliceLines && (count == 0 || chars < SliceChars))
    chars += FPending[count++].size() + 1;
  Draw(count);
  // The rest after whatever else is waiting.
  if (!FPending.isEmpty()) FFlushTimer.start(0);
}

void TLogMemo::Draw(qsizetype aCount) {
  if (FPending.isEmpty()) return;
  if (FOverflow) {
    // Every line drawn so far is older than the oldest one kept.
    ClearDocument();
    appendPlainText(DroppedNotice());
    FOverflow = false;
    FDropped = true;
  }
  const qsizetype count = std::min(aCount, FPending.size());
  qsizetype size = 0;
  for (qsizetype i = 0; i < count; ++i) {
    const qsizetype line = FPending[i].size() + 1;
    size += line;
    FDrawnSizes.push_back(line);
  }
  FDrawnChars += size;
  QString text;
  text.reserve(size);
  for (qsizetype i = 0; i < count; ++i) {
    if (i > 0) text += QLatin1Char('\n');
    text += FPending[i];
  }
  FPending.erase(FPending.begin(), FPending.begin() + count);
  FPendingChars -= size;
  appendPlainText(text);
  DropOldest();
}

void TLogMemo::DropOldest() {
  const int notice = FDropped ? 1 : 0;
  // Lines drawn and collected together stay within the bounds.
  qsizetype excess = 0;
  qsizetype lines = qsizetype(FDrawnSizes.size()) + FPending.size();
  qsizetype chars = FDrawnChars + FPendingChars;
  while (excess < qsizetype(FDrawnSizes.size()) - 1 && (lines > FMaxLines || chars > FMaxChars)) {
    chars -= FDrawnSizes[size_t(excess)];
    --lines;
    ++excess;
  }
  if (excess <= 0) return;
  for (qsizetype i = 0; i < excess; ++i) {
    FDrawnChars -= FDrawnSizes.front();
    FDrawnSizes.pop_front();
  }
  QScrollBar *const bar = verticalScrollBar();
  const bool atEnd = bar->value() == bar->maximum();
  // The scroll bar counts lines, and a long line may wrap.
  const QTextBlock kept = document()->findBlockByNumber(notice + int(excess));
  const int viewed = bar->value() - kept.firstLineNumber();
  // Selected by position: stepping the cursor block by block would lay out
  // every block it passes.
  QTextCursor cursor(document());
  cursor.beginEditBlock();
  cursor.setPosition(document()->findBlockByNumber(notice).position());
  cursor.setPosition(kept.position(), QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  if (!notice) {
    cursor.insertText(DroppedNotice());
    cursor.insertBlock();
    FDropped = true;
  }
  cursor.endEditBlock();
  const int keptNow = document()->findBlockByNumber(1).firstLineNumber();
  bar->setValue(atEnd ? bar->maximum() : std::max(0, keptNow + viewed));
}

QString TLogMemo::DroppedNotice() const {
  const qsizetype megabytes = FMaxChars * 2 >> 20;
  const QString text =
      megabytes > 0 ? QStringLiteral("%1 MB of text").arg(megabytes) : QStringLiteral("%1 characters").arg(FMaxChars);
  return QStringLiteral("---- Older lines were dropped; the log keeps the last %1 lines, at most %2")
      .arg(FMaxLines)
      .arg(text);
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
  FPendingChars = 0;
  FOverflow = false;
  FDropped = false;
  ClearDocument();
}

void TLogMemo::ClearDocument() {
  FDrawnSizes.clear();
  FDrawnChars = 0;
  clear();
  // Clearing switches the undo history back on.
  document()->setUndoRedoEnabled(false);
}
