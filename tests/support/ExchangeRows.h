#pragma once
// Rows of the data-exchange tables: a control, the text the operator leaves
// in it and what the exchange makes of it; and the prompts of the number
// rules.

#include <string>

inline constexpr const char* kByteText = "請輸入一個介於 0 和 255 之間的整數.";
inline constexpr const char* kUintText = "請輸入一正整數.";
inline constexpr const char* kIntText = "請輸入一整數.";

struct ExchangeRow {
    const char* name;
    int id;
    std::string text;
    const char* prompt; // null: accepted
    long long value;    // the field's value when accepted
};
