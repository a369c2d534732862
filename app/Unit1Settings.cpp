#include "Unit1.h"

#include <QApplication>
#include <QLabel>

#include "About.h"
#include "LogMemo.h"
#include "MyFunctions.h"

namespace {
const QString ProductNameText = QStringLiteral("Pelko MQTT Client");
}

void TForm1::FormShow(QObject *)
{
    RegName = ProductNameText;
    RegName.remove(QLatin1Char(' '));
    QApplication::setApplicationName(ProductNameText);
    QString version;
    try {
        version = GetVersionText();
    } catch (const EVersionError &e) {
        Memo1->AppendLine(QStringLiteral("Version unknown: ") + QString::fromUtf8(e.what()));
    }
    setWindowTitle(version.isEmpty() ? ProductNameText : ProductNameText + QStringLiteral("   ") + version);
    if (FormAbout) {
        FormAbout->ProductName->setText(ProductNameText);
        FormAbout->LVersion->setText(version);
        FormAbout->LVersion->adjustSize();
    }
}

void TForm1::FormClose(QObject *)
{
}
