#pragma once

#include <QPixmap>
#include <QString>

// Loads a bitmap resource by name (":/PIN0"); the colour of its bottom-left
// pixel is drawn transparent.
QPixmap LoadKeyedBitmap(const QString &resource);
