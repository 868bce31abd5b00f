#pragma once
// The byte-text codec: the one set of rules by which bytes become text and text
// becomes bytes in the three notations of the send box, the receive display, the
// command list and the capture log.
//
// Everything here is pure: no state, no locks, safe to call from any thread at
// once. Text is a byte string (UTF-8 as far as callers are concerned); the codec
// treats every byte alike, so bytes of 0x80 and above are ordinary bytes.
//
// Nothing here limits the size of a result: whoever stores one (the send
// buffer's storeSendBytes) checks its size.

#include <cstddef>
#include <string>
#include <string_view>

#include "afxtypes.h"

// A notation is the index of the checked button in a group of three radio
// buttons, which is why it stays an int-valued enum. Values outside 0..2 are a
// caller's bug.
enum Notation : int { Ascii = 0, Dec = 1, Hex = 2 };

// Writes the digits of value into buffer without a terminator. Base 10: one to
// three digits, no leading zeros; returns how many. Base 16: always two
// lower-case digits, high half first; returns 2. base must be 10 or 16.
int ByteToText(BYTE value, char* buffer, int base);

// The number that the count characters at digits spell in base (10 or 16; in
// base 16 both letter cases count). Every character must be a digit of that
// base. The sum wraps modulo 2^32 and is returned as the int with the same 32
// bits, so eight hexadecimal f give -1. count 0 gives 0.
//
// Quadratic in count (one IntPow per digit). Only the tests call TextToNumber and
// IntPow: they are the reference that the token rule's own linear reading is
// checked against.
int TextToNumber(int count, const char* digits, int base);

// base raised to exponent (exponent 0 or more), wrapping modulo 2^32 like
// TextToNumber; 1 for exponent 0.
int IntPow(int exponent, int base);

// Quote stripping: when text begins with a double quote, drops it and then the
// last byte of what remains, whatever that byte is. Any other text comes back
// unchanged.
std::string stripQuotes(std::string_view text);

// The decimal (base 10) or hexadecimal (base 16) token rule over t. Digit
// characters gather into a token; a space, or the last byte of t, ends the token
// and appends one byte to out: the low 8 bits of the token's value, 0 for an
// empty token. Every other byte is skipped. Tokens of any length are read in
// full, in time linear in the length of t. An empty t appends nothing.
void applyTokenRule(std::string_view t, int base, std::string& out);

// The parse rule of the send box: quote stripping, then the bytes of the text
// unchanged (Ascii) or the token rule of the notation's base (Dec, Hex).
std::string parseText(std::string_view text, Notation notation);

// Appends the byte form of b: the byte itself (Ascii), its decimal digits and a
// space (Dec), or "0x", two lower-case hexadecimal digits and a space (Hex).
void appendByteForm(std::string& out, BYTE b, Notation notation);

// The byte forms of all bytes, joined with nothing between them. A zero byte in
// Ascii stays in the result; cutting at it is the business of the control that
// shows the text.
std::string renderBytes(std::string_view bytes, Notation notation);
