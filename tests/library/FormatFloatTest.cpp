/*
 * Tests the floating-point conversions of CodeSNPrintf (%e, %f, %g, %a and their capitals) in two
 * ways. A table of rows fixes exact texts for rounding, three-digit exponents, special values,
 * signs and padding, and a shared helper checks each row in several encodings. Random tests
 * compare the output with a model built on the C library's snprintf. The model expects the
 * library's round-to-nearest text, except when formatting under round-toward-zero gives a
 * different text and the exact decimal or hex digits show the value lies exactly half-way; then it
 * expects the truncated text. Further tests check that huge precisions stop at the buffer and that
 * long fractions keep every exact digit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Format.h"
#include "tests/support/FormatHelpers.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// A row below passes -kNaN to %+f and expects "+1.#QNAN0", so the sign of a NaN is not shown.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const Row kFloatRows[] = {
    // Exact halves round down; only a remainder above half rounds up.
    {"%.0f|%.0f|%.2f|%.0f|%.0f|%.0f", "2|3|0.12|0|1|99", ARGS(2.5, 2.6, 0.125, 0.5, 1.5, 99.5)},
    {"%.1f|%.0f|%.0e|%.0e|%.1f", "0.1|0|9e+000|1e+001|0.3", ARGS(0.05, 0.4, 9.5, 9.6, 0.25000001)},
    // Three exponent digits; a carry into a new leading digit.
    {"%e|%e|%E", "0.000000e+000|1.234568e+004|1.500000E+003", ARGS(0.0, 12345.678, 1500.0)},
    {"%e|%e|%e|%e", "1.000000e-005|2.254258e+006|1.000000e+001|9.999999e+000",
     ARGS(0.00001, 2254258.0, 9.9999996, 9.9999995)},
    {"%e|%e|%e", "1.797693e+308|4.940656e-324|2.225074e-308", ARGS(DBL_MAX, 4.9406564584124654e-324, DBL_MIN)},
    {"%f|%.3f|%f|%.1f", "0.000000|1000.000|123.456000|99.9", ARGS(0.0, 999.9996, 123.456, 99.94)},
    {"%.0f|%.1f", "1|10.0", ARGS(0.51, 9.96)},
    // %g picks the form by the exponent of the rounded value.
    {"%g|%g|%g|%g|%#g", "100000|1e+006|0.0001|1e-005|1.00000", ARGS(100000.0, 1000000.0, 0.0001, 0.00001, 1.0)},
    {"%g|%G|%.3g|%.0g|%g|%g", "1.23457e+008|1E+006|1.23|1e+002|0|1.5e-005",
     ARGS(123456789.0, 1000000.0, 1.2345678, 123.0, 0.0, 0.000015)},
    {"%.10g|%g|%g|%g|%g", "0.3333333333|0.000123456|999999|9.99999e+006|1e+007",
     ARGS(1.0 / 3, 0.000123456, 999999.5, 9999995.0, 9999996.0)},
    {"%#g|%#.3g|%#.1g|%g|%g", "0.00000|1.00e+010|1.|100|0.5", ARGS(0.0, 1e10, 1.0, 100.0, 0.5)},
    // Hexadecimal floating point.
    {"%a|%A|%a|%a", "0x1.000000p+0|0x1.000000P+0|0x1.800000p+1|0x0.000000p+0", ARGS(1.0, 1.0, 3.0, 0.0)},
    {"%.0a|%.1a|%.1a|%.1a|%a|%a", "0x1p+0|0x1.0p+0|0x1.1p+0|0x1.0p+1|0x1.000000p-1|0x1.000000p-1074",
     ARGS(1.5, 0x1.08p0, 0x1.09p0, 0x1.f9p0, 0.5, 4.9406564584124654e-324)},
    {"%.13a|%.2A|%.15a|%#.0a|%a", "0x1.fffffffffffffp+1023|0x1.00P+1024|0x1.000000000000000p+0|0x1.p+0|0x1.000000p-1022",
     ARGS(DBL_MAX, DBL_MAX, 1.0, 1.0, DBL_MIN)},
    {"%a|%.3a", "0x1.000000p-1023|0x1.800p-1073", ARGS(DBL_MIN / 2, 3 * 4.9406564584124654e-324)},
    // Special values: texts chosen by the characters the precision allows.
    {"%f|%.2f|%e", "1.#INF00|1.#R|-1.#INF00e+000", ARGS(kInfinity, kNaN, -kInfinity)},
    {"%f|%e|%g|%G|%a|%A", "1.#QNAN0|1.#QNAN0e+000|1.#QNAN|1.#QNAN|0x1.#QNAN0p+0|0x1.#QNAN0P+0",
     ARGS(kNaN, kNaN, kNaN, kNaN, kNaN, kNaN)},
    {"%.1f|%.2f|%.3f|%.4f|%.5f|%g", "1.$|1.#J|1.#IO|1.#INF|1.#INF0|1.#INF",
     ARGS(kInfinity, kInfinity, kInfinity, kInfinity, kInfinity, kInfinity)},
    {"%.1f|%.3f|%.4f|%.5f|%.7f", "1.$|1.#QO|1.#QNB|1.#QNAN|1.#QNAN00", ARGS(kNaN, kNaN, kNaN, kNaN, kNaN)},
    {"%.0f|%#.0f|%.0e|%.0g|%.1g|%.2g|%E", "1|1.|1e+000|1|1|1.$|1.#INF00E+000",
     ARGS(kInfinity, kInfinity, kInfinity, kInfinity, kInfinity, kInfinity, kInfinity)},
    {"%+f|% f|%+f|%010f|%-10f|%a", "+1.#INF00| 1.#INF00|+1.#QNAN0|-01.#INF00|1.#INF00  |-0x1.#INF00p+0",
     ARGS(kInfinity, kInfinity, -kNaN, -kInfinity, kInfinity, -kInfinity)},
    // Signs, padding and the alternate form.
    {"%f|%e|%g|%a", "0.000000|0.000000e+000|0|0x0.000000p+0", ARGS(-0.0, -0.0, -0.0, -0.0)},
    {"%f|%+.1e|% g|%08.2f|%-8.1f|%+08.1e", "-1.500000|+2.0e+000| 3|-0001.50|1.5     |-2.0e+000",
     ARGS(-1.5, 2.0, 3.0, -1.5, 1.5, -2.0)},
    {"%#.0f|%#.0e|%.0f|%.2f|%012.1a|%-15a|", "3.|3.e+000|-0|-0.00|0x00001.8p+1|0x1.800000p+1  |",
     ARGS(3.0, 3.0, -0.4, -0.001, 3.0, 3.0)},
    {"%*.*f|%.*e|%-*g|", "  3.14|1e+000|2    |", ARGS(6, 2, 3.14159, 0, 1.0, 5, 2.0)},
    {"%.3lf|%Ie|%I64f %d", "1.500|2.000000e+000|3.000000 4", ARGS(1.5, 2.0, 3.0, 4)},
};

TEST(FormatFloatTable, EveryRowInShiftJisUtf8AndUtf16) { ExpectRowsInEveryEncoding(kFloatRows, 512); }

// ---------------------------------------------------------------------------
// The independent model: the C library's correctly rounded text, taken with
// truncation instead when the exact value lies exactly half-way (found from the
// C library's exact digits), and with three exponent digits.

struct ExactDigits {
  std::string digits;  // significant digits, leading one first
  int exponent = 0;    // of the leading digit
};

// Gets the exact decimal expansion of a nonnegative double. %.800e asks for 801 significant
// digits, which is enough for the finite expansion of any double, so the tail past the real digits
// is zeros. The loop copies every character before 'e' except the point, so 2.5 yields digits
// "25000..." and exponent 0. Callers pass the magnitude, because a leading '-' would be copied as
// a digit.
ExactDigits ExactDecimal(double magnitude) {
  // 1200 chars hold the 802-character mantissa, an exponent such as "e-324" and the terminator.
  std::vector<char> text(1200);
  std::snprintf(text.data(), text.size(), "%.800e", magnitude);
  ExactDigits exact;
  const char* p = text.data();
  for (; *p != 'e'; ++p) {
    if (*p != '.') exact.digits += *p;
  }
  // atoi reads the sign and digits after 'e'; for 0.125 it gives -1.
  exact.exponent = std::atoi(p + 1);
  return exact;
}

// Whether the digits from index `kept` on are exactly one half of the last kept digit.
bool IsExactHalf(const ExactDigits& exact, long kept) {
  // kept counts the digits that survive, so digits[kept] is the first digit dropped. A negative
  // count, or one past the stored digits, leaves no dropped digit to test, and the value is not
  // treated as a half.
  if (kept < 0 || kept >= static_cast<long>(exact.digits.size())) return false;
  if (exact.digits[kept] != '5') return false;
  // Only a '5' followed by nothing but zeros is an exact half. With two digits kept, "125"
  // qualifies and "1251" does not.
  return exact.digits.find_first_not_of('0', kept + 1) == std::string::npos;
}

// Formats one double with snprintf under the given rounding mode. The model compares the
// FE_TONEAREST and FE_TOWARDZERO results, so it relies on snprintf following the current mode. The
// mode is put back to round-to-nearest before returning, so later arithmetic and other tests see
// the default.
std::string CFormat(const std::string& format, double value, int rounding) {
  std::fesetround(rounding);
  char text[2048];
  std::snprintf(text, sizeof text, format.c_str(), value);
  std::fesetround(FE_TONEAREST);
  return text;
}

// Widens a two-digit exponent to three, as this formatter writes them: "1.5e+03" becomes
// "1.5e+003". The size test counts the characters after the exponent sign, so a text whose
// exponent already has three digits passes unchanged.
std::string ThreeDigitExponent(std::string text) {
  size_t e = text.find_first_of("eE");
  if (e != std::string::npos && text.size() - (e + 2) == 2) text.insert(e + 2, "0");
  return text;
}

// Pads after the exponent has been widened. This is why the model leaves width out of the snprintf
// format: the library would pad its shorter text. Left alignment wins over zero padding, and zeros
// go after a leading sign, so "-1.5" with zeros in width 7 becomes "-0001.5".
std::string ApplyWidth(std::string text, int width, bool left, bool zero) {
  if (static_cast<int>(text.size()) >= width) return text;
  size_t padding = width - text.size();
  if (left) return text + std::string(padding, ' ');
  if (zero) {
    size_t signLength = (!text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) ? 1 : 0;
    return text.insert(signLength, padding, '0');
  }
  return std::string(padding, ' ') + text;
}

// Builds the expected text for one e, E, f, g or G directive. It formats without width and keeps
// the nearest text unless the truncated text differs and the exact digits show a half-way value.
// Then it widens the exponent and applies the width.
std::string Model(const std::string& flags, int width, int precision, char conversion, double value) {
  std::string core = "%" + flags;
  if (precision >= 0) core += "." + std::to_string(precision);
  core += conversion;
  std::string nearest = CFormat(core, value, FE_TONEAREST);
  std::string truncated = CFormat(core, value, FE_TOWARDZERO);
  std::string chosen = nearest;
  // Equal texts mean rounding changed nothing, so the exact-digit check is skipped.
  if (nearest != truncated) {
    ExactDigits exact = ExactDecimal(std::fabs(value));
    // No precision means the default of six.
    int p = precision < 0 ? 6 : precision;
    long kept;
    // kept is how many significant digits survive. For %f it is the integer digits plus p: 0.125
    // (exponent -1) under %.2f keeps 2. %e keeps p + 1. %g keeps p, with 0 counted as 1, so %.0g
    // of 123 keeps 1.
    if (conversion == 'f') kept = exact.exponent + p + 1;
    else if (conversion == 'e' || conversion == 'E') kept = p + 1;
    else kept = p == 0 ? 1 : p;
    if (IsExactHalf(exact, kept)) chosen = truncated;
  }
  // flags always comes from the fixed flag sets, so searching for '-' or '0' finds exactly those
  // flags.
  bool left = flags.find('-') != std::string::npos;
  bool zero = flags.find('0') != std::string::npos;
  return ApplyWidth(ThreeDigitExponent(chosen), width, left, zero);
}

// Draws from four equally likely families, so the model sees arbitrary doubles as well as values
// that often land exactly half-way.
double RandomDouble(std::mt19937_64& random) {
  switch (random() % 4) {
    case 0: {  // any finite bit pattern
      double value;
      do {
        // Redraws until the bits are finite; any exponent, subnormals and both zeros can come out.
        value = std::bit_cast<double>(random());
      } while (!std::isfinite(value));
      return value;
    }
    case 1:  // short binary fractions: many exact halves
      // An integer in [-1000000, 999999] divided by 2^0 to 2^11. For example 3 / 8 = 0.375 is
      // exact and ends in 5, a half for %.2f.
      return static_cast<double>(static_cast<int64_t>(random() % 2000000) - 1000000) /
             static_cast<double>(uint64_t{1} << (random() % 12));
    case 2:  // ordinary magnitudes
      // A 53-bit integer, the top bits of a draw, scaled by 2^-90 up to 2^29.
      return std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 120) - 90);
    default:  // short decimals
      // An integer in [-100000, 99999] divided by 10^0 to 10^7, giving short decimals such as 0.05
      // that binary stores only approximately.
      return static_cast<double>(static_cast<int64_t>(random() % 200000) - 100000) /
             std::pow(10.0, static_cast<double>(random() % 8));
  }
}

// Checks 30000 random e, E, f, g and G directives, with random flags, precision and width, against
// Model. The fixed seed makes a failing case repeat, and the failure message shows the format and
// the value in hex.
TEST(FormatFloatModel, RandomDoublesMatchTheExactDigitModel) {
  std::mt19937_64 random(20240611);
  const char conversions[] = {'e', 'E', 'f', 'g', 'G'};
  const char* flagSets[] = {"", "-", "+", " ", "#", "0", "+0", "-#", "#0"};
  for (int trial = 0; trial < 30000; ++trial) {
    double value = RandomDouble(random);
    // The table expects this formatter to print -0.0 without a sign, so the library text would not
    // match.
    if (value == 0 && std::signbit(value)) value = 0;  // the C library keeps the sign of -0
    char conversion = conversions[random() % 5];
    std::string flags = flagSets[random() % 9];
    // One draw in four leaves the precision out (-1). Otherwise the precision is below 18, or
    // below 60 one time in eight.
    int precision = random() % 4 == 0 ? -1 : static_cast<int>(random() % (random() % 8 == 0 ? 60 : 18));
    // std::min leaves -1 as -1, so only an explicit precision is capped for these huge %f values.
    if (conversion == 'f' && std::fabs(value) > 1e60) precision = std::min(precision, 8);
    // One time in three the width is 0 to 29; 0 means no width in the format.
    int width = random() % 3 == 0 ? static_cast<int>(random() % 30) : 0;

    std::string format = "%" + flags;
    if (width > 0) format += std::to_string(width);
    if (precision >= 0) format += "." + std::to_string(precision);
    format += conversion;
    char ours[2048];
    // UTF-8 format and narrow arguments, UTF-16 wide arguments. The width is written into this
    // format but passed separately to the model.
    CodeSNPrintf(65001, 0, 65001, 1200, ours, sizeof ours, format.c_str(), value);
    ASSERT_EQ(std::string(ours), Model(flags, width, precision, conversion, value))
        << format << " of " << std::hexfloat << value;
  }
}

// %a against the C library's hexadecimal digits, rounded half down, with the
// carry renormalised into the exponent.
TEST(FormatFloatModel, RandomHexDoublesMatchTheModel) {
  std::mt19937_64 random(99);
  for (int trial = 0; trial < 20000; ++trial) {
    double value;
    do {
      // Redraws until the value is normal, so zeros, subnormals, infinities and NaNs never reach
      // the check.
      value = std::bit_cast<double>(random() >> (random() % 2 ? 0 : 12 + random() % 40));
    } while (!std::isnormal(value));
    // One time in three the value is (1 + k/256) * 2^-3, whose fraction has at most two hex
    // digits. Under %.1a a second digit of 8 is an exact half: k = 0x18 gives 0x1.18p-3 and the
    // expected 0x1.1p-3.
    if (random() % 3 == 0) value = std::ldexp(1.0 + static_cast<double>(random() % 256) / 256, -3);
    // Precision 0 to 13; 13 hex digits already hold the whole 52-bit fraction.
    int precision = static_cast<int>(random() % 14);
    std::string format = "%." + std::to_string(precision) + "a";

    std::string nearest = CFormat(format, value, FE_TONEAREST);
    std::string chosen = nearest;
    if (nearest != CFormat(format, value, FE_TOWARDZERO)) {
      // %.13a prints the full fraction of the magnitude, so nothing is rounded there. dropped
      // holds the digits that follow the first precision digits.
      std::string full = CFormat("%.13a", std::fabs(value), FE_TONEAREST);
      std::string dropped = full.substr(full.find('.') + 1 + precision, 13 - precision);
      // A half in hex is an 8 followed by zeros. For precision 1 and fraction 18, dropped is
      // "8000...", so the truncated text is expected.
      if (dropped[0] == '8' && dropped.find_first_not_of('0', 1) == std::string::npos) {
        chosen = CFormat(format, value, FE_TOWARDZERO);
      }
    }
    // lead indexes the leading hex digit, also behind a minus sign.
    size_t lead = chosen.find("0x") + 2;
    // A leading 2 means rounding carried into the leading digit. The expected text renormalises
    // it, as in the table's 0x1.f9p0 under %.1a giving 0x1.0p+1: the lead becomes 1, the fraction
    // digits 0, and the exponent grows by one.
    if (chosen[lead] == '2') {
      size_t p = chosen.find('p');
      chosen[lead] = '1';
      for (size_t i = lead + 2; i < p; ++i) chosen[i] = '0';
      // A '+' is always added. The next check removes it when the new exponent is negative: -3 + 1
      // gives "+-2" and then "-2".
      chosen = chosen.substr(0, p + 1) + "+" +
               std::to_string(std::atoi(chosen.c_str() + p + 1) + 1);
      if (chosen[p + 2] == '-') chosen.erase(p + 1, 1);
    }
    char ours[64];
    CodeSNPrintf(65001, 0, 65001, 1200, ours, sizeof ours, format.c_str(), value);
    ASSERT_EQ(std::string(ours), chosen) << format << " of " << std::hexfloat << value;
  }
}

TEST(FormatFloatPrecision, PrecisionsAtTheIntLimitAreCutByTheBuffer) {
  // %#g asks %f for precision - exponent - 1 digits, past the int range here.
  char buffer[16];
  // The return value counts the units actually stored: 15 for a 16-char buffer, not the full
  // length. 0.001 has exponent -3, so %#g asks for 2147483647 + 3 - 1 = 2147483649 fraction
  // digits.
  EXPECT_EQ(CodeSNPrintf(65001, 0, kCharArgCode, kWideArgCode, buffer, sizeof buffer,
                         "%#.2147483647g", 0.001),
            15);
  EXPECT_STREQ(buffer, "0.0010000000000");
  // The %f field alone fills the buffer, so nothing of the %.*e directive appears.
  EXPECT_EQ(CodeSNPrintf(65001, 0, kCharArgCode, kWideArgCode, buffer, sizeof buffer,
                         "%.2147483647f|%.*e", 0.5, INT_MAX, 2.0),
            15);
  EXPECT_STREQ(buffer, "0.5000000000000");
}

TEST(FormatFloatPrecision, LongFractionsHoldEveryExactDigit) {
  // The smallest subnormal has 1,074 fraction digits, then zeros.
  std::vector<char> ours(1200);
  std::vector<char> theirs(1200);
  // 1100 places keep all 1074 digits and then zeros; 1200 chars hold them with the leading "0."
  // and the terminator.
  CodeSNPrintf(65001, 0, 65001, 1200, ours.data(), ours.size(), "%.1100f", 4.9406564584124654e-324);
  std::snprintf(theirs.data(), theirs.size(), "%.1100f", 4.9406564584124654e-324);
  EXPECT_STREQ(ours.data(), theirs.data());
  // The library writes e-01 for 0.1, so its text is widened before the comparison.
  CodeSNPrintf(65001, 0, 65001, 1200, ours.data(), ours.size(), "%.1000e", 0.1);
  std::snprintf(theirs.data(), theirs.size(), "%.1000e", 0.1);
  EXPECT_EQ(ThreeDigitExponent(theirs.data()), ours.data());
}

}  // namespace
