// Floods the window's subscription through a local mosquitto and prints how
// fast the log keeps up: messages logged per second, the longest stall of
// the event loop during the flood and the memory added per logged message.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

#include "About.h"
#include "LogMemo.h"
#include "MosquittoRunner.h"
#include "MyFunctions.h"
#include "Unit1.h"
#include "uMQTTComps.h"

namespace {

constexpr int Messages = 100000;
constexpr int PayloadSize = 64;
const QString Topic = QStringLiteral("bench/flood");

long ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * sysconf(_SC_PAGESIZE) : 0;
}

QByteArray Payload(int i)
{
    QByteArray p = QByteArray::number(i).rightJustified(8, '0') + ' ';
    return p.leftJustified(PayloadSize, 'x', true);
}

// Runs the event loop until done() or the time runs out.
bool WaitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

int Fail(const char *what)
{
    std::fprintf(stderr, "window flood: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QApplication app(argc, argv);

    MosquittoRunner broker;
    if (!broker.start())
        return Fail(broker.error().c_str());

    TForm1 form;
    Form1 = &form;
    SetAppMainWindow(&form);
    FormAbout = new TFormAbout(&form);
    form.show();

    long delivered = 0;
    auto logMsg = form.TTClient->OnMsg;
    form.TTClient->OnMsg = [&](TMQTTClient *Sender, const std::string &aTopic, const std::string &aMessage,
                               TMQTTQOSType aQos, bool aRetained) {
        ++delivered;
        logMsg(Sender, aTopic, aMessage, aQos, aRetained);
    };

    form.CBAddr->setEditText(QStringLiteral("127.0.0.1"));
    form.CBPort->setEditText(QString::number(broker.port()));
    form.StartBtn->click();
    if (!WaitFor([&] { return form.TTClient->Online(); }, 10000))
        return Fail("not online");
    form.CBTopic->setEditText(Topic);
    form.SubscribeBtn->click();
    // The subscription is in place once our own message comes back.
    form.CBMsg->setEditText(QStringLiteral("ready"));
    form.PublishBtn->click();
    if (!WaitFor([&] { return delivered == 1; }, 10000))
        return Fail("subscription not confirmed");
    form.Memo1->Clear();
    delivered = 0;

    QByteArray input;
    input.reserve(Messages * (PayloadSize + 1));
    for (int i = 0; i < Messages; ++i)
        input += Payload(i) + '\n';

    // The event loop's longest pause, sampled by a timer that wants to run
    // every millisecond.
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, sinceTick.restart());
    });

    const long rssBefore = ResidentBytes();
    QProcess peer;
    peer.start(QStringLiteral("mosquitto_pub"), {QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                                                  QStringLiteral("-p"), QString::number(broker.port()),
                                                  QStringLiteral("-t"), Topic, QStringLiteral("-q"),
                                                  QStringLiteral("0"), QStringLiteral("-l")});
    if (!peer.waitForStarted())
        return Fail("mosquitto_pub did not start");
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    ticker.start();
    peer.write(input);
    peer.closeWriteChannel();
    const bool complete = WaitFor([&] { return delivered >= Messages; }, 120000);
    form.Memo1->Flush();
    const qint64 elapsedMs = clock.elapsed();
    ticker.stop();
    const long rssAfter = ResidentBytes();
    peer.waitForFinished(5000);

    // The log holds two lines per message, in order.
    const QStringList lines = form.Memo1->Lines();
    const QString header = QStringLiteral("Msg on Topic: \"") + Topic + QLatin1Char('"');
    bool inOrder = lines.size() == 2 * delivered;
    for (long i = 0; inOrder && i < delivered; ++i)
        inOrder = lines[2 * i] == header && lines[2 * i + 1] == QString::fromLatin1(Payload(int(i)));

    std::printf("messages sent:             %d x %d bytes, QoS 0\n", Messages, PayloadSize);
    std::printf("messages logged:           %ld%s\n", delivered, complete ? "" : " (incomplete)");
    std::printf("log content:               %s\n", inOrder ? "two lines per message, in order" : "WRONG");
    std::printf("elapsed:                   %lld ms\n", static_cast<long long>(elapsedMs));
    std::printf("messages logged per second: %.0f\n", elapsedMs > 0 ? delivered * 1000.0 / elapsedMs : 0.0);
    std::printf("longest event-loop stall:  %lld ms\n", static_cast<long long>(longestStall));
    std::printf("memory per logged message: %.0f bytes\n",
                delivered > 0 ? double(rssAfter - rssBefore) / double(delivered) : 0.0);
    FormAbout = nullptr;
    Form1 = nullptr;
    return complete && inOrder ? 0 : 1;
}
