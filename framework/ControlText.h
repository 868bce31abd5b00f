#pragma once
// Reading and writing the text of any control as bytes.

#include <string>
#include <string_view>

class QWidget;

std::string ControlText(QWidget* w);
// Shows text up to its first zero byte; a control whose text already equals
// it is left untouched.
void SetControlText(QWidget* w, std::string_view text);
