// A movie graph drawn through the drawing calls on the software renderer:
// each draw brings the frame due by the movie's clock into the graph first.
#include "DrawingFixture.h"
#include "Graphics/GraphDraw.h"
#include "Sound/MovieHandle.h"
#include "Sound/TheoraDecoder.h"
#include "platform/TestClock.h"
#include "tests/fixtures/MovieWriter.h"
#include "tests/support/TestMovie.h"

namespace {

class MovieDrawTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    ASSERT_EQ(SetupMovieHandleType(), 0);
  }
  void TearDown() override {
    EndMovieHandleType();
    DrawingTest::TearDown();
  }
};

TEST_F(MovieDrawTest, AMovieGraphShowsTheFrameDueWhenDrawn) {
  StartSoftware(32);
  TheoraMovieSpec spec;
  spec.codedWidth = 32;
  spec.codedHeight = 32;
  spec.pictureWidth = 24;
  spec.pictureHeight = 16;
  const std::vector<uint8_t> bytes = WriteTheoraMovie(spec);
  const int graph = CreateGraphFromMemImage(bytes.data(), static_cast<int>(bytes.size()), nullptr, 0, 1, 0);
  ASSERT_GT(graph, 0);
  const GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  EXPECT_EQ(record->width, 24);
  EXPECT_EQ(record->height, 16);
  const int movie = record->image->movie;
  // The clock moves only when the test moves it.
  platform::TestClockSetStepPerRead(0);
  ASSERT_EQ(PlayMovieHandle(movie, 3, 0), 0);
  ASSERT_EQ(DrawGraphAt(100, 50, graph, 0), 0);
  EXPECT_EQ(Px(100, 50), Rgb(TestMovieFrameRgb(0)));
  platform::TestClockAdvance(120);  // frame 3
  ASSERT_EQ(DrawGraphAt(100, 50, graph, 0), 0);
  EXPECT_EQ(Px(100, 50), Rgb(TestMovieFrameRgb(3)));
  // The picture is the coded frame's top-left part: nothing beyond it is drawn.
  EXPECT_EQ(Px(123, 65), Rgb(TestMovieFrameRgb(3)));
  EXPECT_EQ(Px(124, 50), Rgb(0));
  EXPECT_EQ(Px(100, 66), Rgb(0));
  platform::TestClockAdvance(400);  // frame 13 of the clock, 3 of the loop
  ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
  EXPECT_EQ(Px(0, 0), Rgb(TestMovieFrameRgb(3)));
  // Deleting the graph deletes the movie, whose decode thread ends.
  EXPECT_EQ(DeleteGraphHandle(graph), 0);
  EXPECT_EQ(GetMovieRecord(movie), nullptr);
}

}  // namespace
