#include "LogMemo.h"

#include <QTextBlock>

namespace {
// Longest time a line waits before it is drawn.
constexpr int FlushDelayMs = 25;
}

TLogMemo::TLogMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    FFlushTimer.setSingleShot(true);
    FFlushTimer.setInterval(FlushDelayMs);
    connect(&FFlushTimer, &QTimer::timeout, this, &TLogMemo::Flush);
}

void TLogMemo::AppendLine(const QString &line)
{
    FPending.append(line);
    if (!FFlushTimer.isActive())
        FFlushTimer.start();
}

void TLogMemo::Flush()
{
    FFlushTimer.stop();
    if (FPending.isEmpty())
        return;
    appendPlainText(FPending.join(QLatin1Char('\n')));
    FPending.clear();
}

QStringList TLogMemo::Lines()
{
    Flush();
    QStringList lines;
    if (document()->isEmpty())
        return lines;
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next())
        lines.append(b.text());
    return lines;
}

void TLogMemo::Clear()
{
    FFlushTimer.stop();
    FPending.clear();
    clear();
}
