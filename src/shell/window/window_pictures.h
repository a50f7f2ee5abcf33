// The window's pictures, drawn at run time so the program ships no image files: the header
// picture, and the icon of the window and the tray.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace tarko::window {

QPixmap HeaderPicture();  // 58 x 50
QIcon AgentIcon();

}  // namespace tarko::window
