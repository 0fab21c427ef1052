// Text conversion between UTF-8 (the runtime's own text), wide text (for the
// platform's calls) and the game's code page (old game data, narrow platform
// calls, HTTP requests), and helpers over UTF-8 text that know the control
// sequences the text-code expander leaves in expanded text: 0x01, then a byte n
// counting the bytes after the 0x01, then the code and its argument bytes.
//
// A zero byte ends a text in every function here. Conversions never fail:
// bytes that do not convert become replacement characters (U+FFFD from
// UTF-8 or wide text, '?' from or into a code page).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Results of the functions that return a pointer live in a ring of ten slots
// per function and per thread: a result stays valid while the same thread
// calls the same function up to nine more times. Copy it to keep it longer.
const char16_t* Utf8ToWide(const char* text);
const char* WideToUtf8(const char16_t* text);
// A leading U+FEFF or U+FFFE of a text of two or more characters is left out.
const char* WideToCodePage(const char16_t* text, std::string_view locale);
const char* Utf8ToCodePage(const char* text, std::string_view locale);
// Decimal text of the value.
const char* IntToText(int value);

// The locale is a LocaleTable entry such as "jpn_jpn.932": the code page is
// the number after its first '.' (the whole string without one). Code page 0,
// and any the library cannot convert, means the game's default 932.
int LocaleCodePage(std::string_view locale);

// length, when given, receives the result's length in bytes.
std::string CodePageToUtf8(const char* text, std::string_view locale, int* length = nullptr);
// Converts the text between control sequences and keeps each sequence's bytes
// as they are; a sequence claiming 16 bytes or more makes the whole text a
// plain conversion.
std::string CodePageTextToUtf8(std::string_view text, std::string_view locale);

// Well-formed lead and continuation bytes up to the terminator; overlong
// forms, surrogates and values above U+10FFFF are not checked. Null is false.
bool IsValidUtf8(const char* text);
// Width in half-width units: 1 per one-byte character and per half-width form
// U+FF66 to U+FFDF, 2 per other character; bytes that begin no character add 0.
int Utf8DisplayWidth(std::string_view text);
// The leading characters that fit maxWidth half-width units (CR and LF count
// 0, U+FF61 to U+FF9F count 1), then ".." when dots is set and characters
// after the one that did not fit were left out.
std::string TruncateToDisplayWidth(std::string_view text, unsigned int maxWidth, bool dots);

// printf-style formatting into a string of whatever length it takes; for the
// catalogue's format texts, whose conversions the caller fills in order.
std::string FormatText(const char* format, ...);

// Every occurrence replaced, scanning on after each inserted replacement; an
// empty search text leaves the text unchanged.
std::string ReplaceAll(std::string text, std::string search, std::string replacement);
std::u16string ReplaceAllWide(std::u16string text, std::u16string search,
                              std::u16string replacement);

// The text as text mode writes it to a file: each LF goes out as CR LF.
std::string TextModeLines(std::string_view text);

// The leading-integer conversion: leading white space, an optional sign, then
// the decimal digits up to the first other character; 0 without digits.
// Values beyond int32 stop at its limits.
int32_t LeadingInteger(std::string_view text);

// The first position at or after start where a needle of one to three bytes
// occurs outside control sequences (a needle beginning with 0x01 looks inside
// them too); a longer needle is searched plainly. -1 when absent or empty.
int FindSkippingCodes(std::string_view text, std::string_view needle, int start);
// The plain text: an escaped backslash becomes '\', ruby (code 9) keeps its
// base text, codes 23 and 34 drop their bracketed text, other sequences go.
std::string StripControlCodes(std::string_view text);
