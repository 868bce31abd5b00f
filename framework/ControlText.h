#pragma once
// Reading and writing the text of any control as bytes.

#include <string>
#include <string_view>

class QWidget;

std::string controlText(QWidget* w);
// Shows text up to its first zero byte; a control whose text already equals
// it is left untouched.
void setControlText(QWidget* w, std::string_view text);
