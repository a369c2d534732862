#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>
#include <deque>

// The window's log: read-only (selected, copied, saved and cleared, never
// edited), plain text only, one line per entry, each line a paragraph of its
// own. Lines that arrive in a burst are collected and drawn together, a slice
// at a time, so a busy subscription neither redraws the log
// once per message nor stalls the window; reading the log sees every line.
// The log holds at most MaxLines lines and MaxChars characters, drawn and
// collected together: the oldest go first, and a first line says that older
// lines were dropped.
class TLogMemo : public QPlainTextEdit {
public:
  static constexpr int MaxLines = 100000;
  // 8 MB of text: laid out, a character takes some 30 bytes more.
  static constexpr qsizetype MaxChars = qsizetype(4) << 20;

  explicit TLogMemo(QWidget *parent = nullptr);

  // Appends aLine as one line: line breaks, control and invisible format
  // characters in it show as visible marks (see VisibleText).
  void AppendLine(const QString &aLine);
  // Every line, including those not drawn yet.
  QStringList Lines();
  void Clear();
  // Draws the collected lines now.
  void Flush();
  // Lines collected and not drawn yet.
  qsizetype Pending() const { return FPending.size(); }
  // Characters of the lines collected, each with its line break.
  qsizetype PendingChars() const { return FPendingChars; }
  // Lines held besides the notice (MaxLines unless set, for tests of the bound).
  void SetMaxLines(int aMaxLines) { FMaxLines = aMaxLines; }
  // Characters held, line breaks included (MaxChars unless set, for tests of the bound).
  void SetMaxChars(qsizetype aMaxChars) { FMaxChars = aMaxChars; }
  // The first line once older lines were dropped.
  QString DroppedNotice() const;
  // Lines appended from now on begin with the local time, "hh:mm:ss.zzz ".
  void SetTimeStamps(bool anOn) { FTimeStamps = anOn; }
  bool TimeStamps() const { return FTimeStamps; }

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  // Draws the first aCount collected lines.
  void Draw(qsizetype aCount);
  void FlushSlice();
  void DropOldest();
  // Drops the oldest collected line; those drawn are older still.
  void DropPending();
  void ClearDocument();

  QStringList FPending;
  qsizetype FPendingChars = 0;
  // Characters of each drawn line after the notice, with its line break.
  std::deque<qsizetype> FDrawnSizes;
  qsizetype FDrawnChars = 0;
  QTimer FFlushTimer;
  int FMaxLines = MaxLines;
  qsizetype FMaxChars = MaxChars;
  // Collected lines were dropped before they were drawn.
  bool FOverflow = false;
  // The first line is the dropped-lines notice.
  bool FDropped = false;
  bool FTimeStamps = false;
};

// aText with every character that could change how it or other text reads
// shown as a visible mark, "<U+XXXX>" in plain ASCII: C0 controls, DEL, C1
// controls, line and paragraph separators and invisible format characters
// (bidirectional controls and isolates among them). The joiners U+200C and
// U+200D stay: they only shape the letters beside them.
QString VisibleText(const QString &aText);

// VisibleText of the start of aText, at most aMaxChars characters long: a mark
// is never cut. aUsed is set to the characters of aText shown.
QString VisibleText(const QString &aText, qsizetype aMaxChars, qsizetype &aUsed);
