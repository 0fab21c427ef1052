/*
 * Checks the circle and ellipse span builders, which fill a table of short rows, one per screen
 * row, with flags and the outer and inner edge columns. Each test builds into a zeroed 64-row
 * table and reads rows back as Row values, so a row still all zero was never written. A flags
 * value of 15 marks a row with both an outer and an inner edge, and 3 one with only an outer edge.
 * The tests cover ring widths, row limits, clamping to 16 bits, the ellipse builder matching the
 * circle builder, and the builder's refusal when no inner edge is left.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Graphics/ShapeDraw.h"

namespace {

// Mirrors the five shorts of one table row, widened to int so rows compare and print as plain
// values.
struct Row {
  int flags;
  int outerLeft;
  int outerRight;
  int innerLeft;
  int innerRight;
  // Defaulted equality compares all five fields, so one EXPECT_EQ checks a whole row.
  bool operator==(const Row&) const = default;
};

// Lets gtest print a mismatched row as its five numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "{" << row.flags << ", " << row.outerLeft << ", " << row.outerRight << ", "
             << row.innerLeft << ", " << row.innerRight << "}";
}

constexpr int kRows = 64;

// Zero-filled, so flags 0 means the builder left the row alone.
std::vector<short> Table() { return std::vector<short>(kRows * kSpanRowShorts, 0); }

// Row y starts at y * kSpanRowShorts shorts; the size_t cast keeps the offset arithmetic unsigned
// before it indexes the vector.
Row RowOf(const std::vector<short>& table, int y) {
  const short* row = &table[static_cast<size_t>(y) * kSpanRowShorts];
  return {row[kSpanFlags], row[kSpanOuterLeft], row[kSpanOuterRight], row[kSpanInnerLeft],
          row[kSpanInnerRight]};
}

// Centre (20, 20), radius 5, thickness 3, rows 0 to 63 all inside the area.
TEST(ShapeSpansTest, CircleRingOfThreeAroundRadiusFive) {
  std::vector<short> table = Table();
  EXPECT_EQ(Graphics_Draw_BuildCircleSpansInRows(20, 20, 5, 3, table.data(), 0, kRows), 0);
  // Outer radius 6, inner 4: the midpoint circles' half-widths per row offset.
  const Row expected[] = {
      {15, 14, 26, 16, 24}, {15, 14, 26, 16, 24}, {15, 14, 26, 17, 23}, {15, 15, 25, 18, 22},
      {15, 16, 24, 20, 20}, {3, 17, 23, 0, 0},    {3, 18, 22, 0, 0},
  };
  // The table is symmetric about row 20, so offset k above and below must match expected[k];
  // offsets 5 and 6 lie outside the radius-4 inner circle and so carry flags 3 and a zero inner
  // span.
  for (int offset = 0; offset <= 6; ++offset) {
    EXPECT_EQ(RowOf(table, 20 + offset), expected[offset]) << offset;
    EXPECT_EQ(RowOf(table, 20 - offset), expected[offset]) << -offset;
  }
  // Rows 13 and 27 are 7 from the centre, one past the outer radius of 6, so nothing is written
  // there.
  EXPECT_EQ(RowOf(table, 13).flags, 0);
  EXPECT_EQ(RowOf(table, 27).flags, 0);
}

TEST(ShapeSpansTest, ThicknessOneMakesBothEdgesTheCircle) {
  std::vector<short> table = Table();
  // With thickness 1 the inner and outer edges coincide: row 30 spans 24 to 36, radius 6 either
  // side, and the top row 36 narrows to 28..32 with both inner columns at 30.
  Graphics_Draw_BuildCircleSpansInRows(30, 30, 6, 1, table.data(), 0, kRows);
  EXPECT_EQ(RowOf(table, 30), (Row{15, 24, 36, 24, 36}));
  EXPECT_EQ(RowOf(table, 36), (Row{15, 28, 32, 30, 30}));
}

TEST(ShapeSpansTest, OnlyRowsOfTheAreaAreWritten) {
  std::vector<short> table = Table();
  // The last two arguments limit the written rows to 18 up to but not including 22, so only rows
  // 18, 19, 20 and 21 get flags.
  Graphics_Draw_BuildCircleSpansInRows(20, 20, 5, 3, table.data(), 18, 22);
  for (int y = 0; y < kRows; ++y) EXPECT_EQ(RowOf(table, y).flags != 0, y >= 18 && y < 22) << y;
}

TEST(ShapeSpansTest, ValuesBeyondSixteenBitsAreHeldAtTheLimits) {
  std::vector<short> table = Table();
  // A centre at x 40000 pushes every column past 32767 and each is held at 32767; at -40000 each
  // is held at -32768.
  Graphics_Draw_BuildCircleSpansInRows(40000, 10, 3, 1, table.data(), 0, kRows);
  EXPECT_EQ(RowOf(table, 10), (Row{15, 32767, 32767, 32767, 32767}));
  Graphics_Draw_BuildCircleSpansInRows(-40000, 30, 3, 1, table.data(), 0, kRows);
  EXPECT_EQ(RowOf(table, 30), (Row{15, -32768, -32768, -32768, -32768}));
}

// With equal half-axes the ellipse builder traces exactly the circle.
TEST(ShapeSpansTest, EllipseWithEqualAxesIsTheCircle) {
  // Radii and thicknesses are paired in every combination, 35 cases, each with fresh tables.
  for (int radius : {1, 2, 3, 5, 8, 13, 20}) {
    for (int thickness : {1, 2, 3, 4, 7}) {
      std::vector<short> circle = Table();
      std::vector<short> ellipse = Table();
      Graphics_Draw_BuildCircleSpansInRows(30, 30, radius, thickness, circle.data(), 0, kRows);
      const int result = Graphics_Draw_BuildEllipseSpansInRows(30, 30, radius, radius, thickness,
                                                               ellipse.data(), 0, kRows);
      // The ellipse builder refuses only when the inner half-axis radius - thickness/2 (+1 for an
      // even thickness) is 0 or less; for radius 1, thickness 4 that is 1 - 2 + 1 = 0, and that
      // case skips the row comparison.
      if (result != 0) {
        EXPECT_LE(radius - thickness / 2 + (thickness % 2 == 0 ? 1 : 0), 0);
        continue;
      }
      for (int y = 0; y < kRows; ++y) {
        EXPECT_EQ(RowOf(ellipse, y), RowOf(circle, y)) << radius << " " << thickness << " " << y;
      }
    }
  }
}

// The outer edge of an ellipse with its axes exchanged is the transposed shape.
TEST(ShapeSpansTest, ExchangedAxesTransposeTheOuterEdge) {
  // Each pair is drawn once as given and once with the half-axes exchanged, both centred at (32,
  // 32) so even the 20-wide axis stays inside 64 columns and rows.
  for (const auto& [rx, ry] : std::vector<std::pair<int, int>>{{12, 5}, {9, 4}, {20, 3}}) {
    std::vector<short> wide = Table();
    std::vector<short> tall = Table();
    ASSERT_EQ(Graphics_Draw_BuildEllipseSpansInRows(32, 32, rx, ry, 1, wide.data(), 0, kRows), 0);
    ASSERT_EQ(Graphics_Draw_BuildEllipseSpansInRows(32, 32, ry, rx, 1, tall.data(), 0, kRows), 0);
    // A point counts as inside only if both low flag bits are set and its column lies within the
    // outer span of its row.
    auto inside = [](const std::vector<short>& table, int x, int y) {
      const Row row = RowOf(table, y);
      return (row.flags & 3) == 3 && x >= row.outerLeft && x <= row.outerRight;
    };
    for (int y = 0; y < kRows; ++y) {
      for (int x = 0; x < kRows; ++x) {
        // Point (x, y) of the wide ellipse must match point (y, x) of the tall one over the whole
        // 64 by 64 grid.
        EXPECT_EQ(inside(wide, x, y), inside(tall, y, x)) << rx << "x" << ry << " at " << x << "," << y;
      }
    }
  }
}

TEST(ShapeSpansTest, EllipseWithoutAnInnerEdgeFailsBeforeWriting) {
  std::vector<short> table = Table();
  // Thickness 6 on a y radius of 3: inner half-axis 3 - 3 + 1 = 1 survives;
  // thickness 8 leaves 0.
  EXPECT_EQ(Graphics_Draw_BuildEllipseSpansInRows(20, 20, 10, 3, 6, table.data(), 0, kRows), 0);
  std::vector<short> untouched = Table();
  EXPECT_EQ(Graphics_Draw_BuildEllipseSpansInRows(20, 20, 10, 3, 8, untouched.data(), 0, kRows), -1);
  // The failing call returned before touching the table, which still equals a fresh zero table.
  EXPECT_EQ(untouched, Table());
  // A zero x half-axis is also refused.
  EXPECT_EQ(Graphics_Draw_BuildEllipseSpansInRows(20, 20, 0, 3, 1, untouched.data(), 0, kRows), -1);
}

}  // namespace
