#pragma once
#include <QIcon>
// Icon 128, the application icon, rendered from its SVG at 16 to 256 pixels.
QIcon loadAppIcon();
