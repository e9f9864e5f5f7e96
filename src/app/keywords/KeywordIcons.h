#pragma once

#include <QIcon>

// The keyword window's pictures, from the program's SVG resources.
namespace KeywordIcons {

// The resource ":/trevasko/icons/<name>.svg".
QIcon Icon(const char* name);

// One of the eight frames of the turning loading picture, 16 x 16.
QIcon SpinnerFrame(int step);

} // namespace KeywordIcons
