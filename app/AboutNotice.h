#pragma once

#include <QString>

// The terms-of-use notice of the About window.
QString AboutNoticeText();
