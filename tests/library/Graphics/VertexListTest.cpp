// Vertex lists and textured quad lists: the colour prescale and its reused
// buffer, the quads' bracket rectangle, and nothing drawn on software.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DrawingFixture.h"
#include "Graphics/VertexRecords.h"
#include "tests/doubles/CallLog.h"

namespace {

// The vertices last passed to the device's draw call, filled by the capture hook.
std::vector<VERTEX2D> gDrawn;

// Replaces the device's draw so the test sees what was drawn; returning 7 shows the draw function
// passes the device's result back.
int CaptureVertices(const VERTEX2D* vertices, int count, int, GraphRecord*, int, int) {
  gDrawn.assign(vertices, vertices + count);
  return 7;
}

std::vector<VERTEX2D> Vertices(int count, uint32_t color) {
  std::vector<VERTEX2D> vertices(static_cast<size_t>(count));
  for (int index = 0; index < count; ++index) {
    // x steps by 1.5 per vertex so the records differ; only the colour varies by caller.
    vertices[static_cast<size_t>(index)] = {1.5f * index, 2.0f, 0.0f, 1.0f, color, 0.25f, 0.5f};
  }
  return vertices;
}

}  // namespace

class VertexListTest : public DrawingTest {
 protected:
  void StartCapturing() {
    StartHardware(1);
    // Installed after the hardware start, and the capture emptied, so each test sees only its own
    // draws.
    D3D9Backend.Graphics_D3D9_DrawUserVertexList2D = &CaptureVertices;
    gDrawn.clear();
  }
};

TEST_F(VertexListTest, PlainSettingsPassTheCallersVerticesThrough) {
  StartHardware(1);
  const std::vector<VERTEX2D> vertices = Vertices(3, 0x80FF4020);
  for (const int mode : {0, 1}) {
    // Mode 0 with parameter 128 and mode 1 with 255 both leave colours as they are.
    SetBlendMode(mode, mode == 0 ? 128 : 255);
    ClearRecordedCalls();
    EXPECT_EQ(DrawVertexList2D(vertices.data(), 3, PRIMITIVE_TRIANGLE_LIST, VERTEX_LIST_NO_GRAPH, 1), 0);
    // The device receives the caller's own array pointer, so no prescaled copy was made, as the
    // null copy buffer below confirms.
    EXPECT_EQ(CallsStartingWith({"Graphics_D3D9_DrawUserVertexList2D"}), Calls{RecordedCallText("Graphics_D3D9_DrawUserVertexList2D",
                                                      vertices.data(), 3, 4, nullptr, 0, 1)})
        << mode;
  }
  EXPECT_EQ(GraphicsSystem.vertexListCopy, nullptr);
}

TEST_F(VertexListTest, TheColourScaleAndBlendParameterGoThroughTheMultiplyTable) {
  StartCapturing();
  const std::vector<VERTEX2D> vertices = {
      {1.0f, 2.0f, 0.5f, 1.0f, 0xFF80FF40, 0.25f, 0.75f},
      {3.0f, 4.0f, 0.5f, 1.0f, 0xC8102030, 0.5f, 1.0f}};
  struct Case {
    int mode;
    int param;
    int red, green, blue;
    uint32_t first, second;
  };
  // Colours are alpha first; in the second case green 0xFF scales to 0x80 at 128 and blue drops to
  // 0 at scale 0, while red keeps 0x80.
  const Case cases[] = {
      // Mode 1 at 128 halves alpha as the table rounds: 255 -> 128, 200 -> 100.
      {1, 128, 255, 255, 255, 0x8080FF40, 0x64102030},
      // Mode 0 keeps alpha whatever the parameter; the scale still applies.
      {0, 128, 255, 128, 0, 0xFF808000, 0xC8101000},
  };
  for (const Case& test : cases) {
    SetBlendMode(test.mode, test.param);
    SetDrawColorScale(test.red, test.green, test.blue);
    EXPECT_EQ(DrawVertexList2D(vertices.data(), 2, PRIMITIVE_LINE_LIST, VERTEX_LIST_NO_GRAPH, 0), 7);
    ASSERT_EQ(gDrawn.size(), 2u);
    EXPECT_EQ(gDrawn[0].color, test.first) << test.mode;
    EXPECT_EQ(gDrawn[1].color, test.second) << test.mode;
    // The 16 bytes from x, the four floats before the colour, come through unchanged.
    EXPECT_EQ(std::memcmp(&gDrawn[1].x, &vertices[1].x, 16), 0);
    EXPECT_EQ(gDrawn[1].u, 0.5f);
    EXPECT_EQ(gDrawn[1].v, 1.0f);
  }
  // The caller's records are left alone.
  EXPECT_EQ(vertices[0].color, 0xFF80FF40u);
}

TEST_F(VertexListTest, ThePrescaleBufferIsKeptAndOnlyGrows) {
  StartCapturing();
  // Blue scale 0 forces a prescaled copy: white 0xFFFFFFFF becomes 0xFFFFFF00.
  SetDrawColorScale(255, 255, 0);
  const std::vector<VERTEX2D> vertices = Vertices(100, 0xFFFFFFFF);
  ASSERT_EQ(DrawVertexList2D(vertices.data(), 10, PRIMITIVE_POINT_LIST, VERTEX_LIST_NO_GRAPH, 0), 7);
  void* buffer = GraphicsSystem.vertexListCopy;
  ASSERT_NE(buffer, nullptr);
  // Ten vertices need 280 bytes, 28 per vertex.
  EXPECT_EQ(GraphicsSystem.vertexListCopyBytes, 280);
  ASSERT_EQ(DrawVertexList2D(vertices.data(), 4, PRIMITIVE_POINT_LIST, VERTEX_LIST_NO_GRAPH, 0), 7);
  // Four vertices fit in the 280 bytes, so the same buffer is reused at the same size.
  EXPECT_EQ(GraphicsSystem.vertexListCopy, buffer);
  EXPECT_EQ(GraphicsSystem.vertexListCopyBytes, 280);
  ASSERT_EQ(DrawVertexList2D(vertices.data(), 100, PRIMITIVE_POINT_LIST, VERTEX_LIST_NO_GRAPH, 0), 7);
  // A hundred vertices grow it to 2800 bytes.
  EXPECT_EQ(GraphicsSystem.vertexListCopyBytes, 2800);
  EXPECT_EQ(gDrawn[99].color, 0xFFFFFF00u);
  // A negative count is refused.
  EXPECT_EQ(DrawVertexList2D(vertices.data(), -1, PRIMITIVE_POINT_LIST, VERTEX_LIST_NO_GRAPH, 0), -1);
}

TEST_F(VertexListTest, AGraphIsCheckedAndHandedToTheDevice) {
  StartHardware(1);
  const int graph = drawing_test::MakePatternGraph(4, 4);
  const std::vector<VERTEX2D> vertices = Vertices(4, 0xFFFFFFFF);
  // An unknown graph handle is refused before anything is drawn.
  EXPECT_EQ(DrawVertexList2D(vertices.data(), 4, PRIMITIVE_TRIANGLE_STRIP, 12345, 0), -1);
  ClearRecordedCalls();
  EXPECT_EQ(DrawVertexList2D(vertices.data(), 4, PRIMITIVE_TRIANGLE_STRIP, graph, 1), 0);
  // A valid graph's record is what the device receives.
  EXPECT_EQ(CallsStartingWith({"Graphics_D3D9_DrawUserVertexList2D"}),
            Calls{RecordedCallText("Graphics_D3D9_DrawUserVertexList2D", vertices.data(), 4, 5,
                                   Graphics_Image_LookupGraphRecord(graph, 0), 0, 1)});
}

TEST_F(VertexListTest, NoQuadsGiveTheUnclampedStartRectangle) {
  // The subtract emulation shows the rectangle as it fills it.
  StartHardware(0);
  const int graph = drawing_test::MakePatternGraph(4, 4);
  // Mode 3 with parameter 255 selects the subtract blend the emulation draws as filled boxes.
  SetBlendMode(3, 255);
  ClearRecordedCalls();
  const TexturedQuadList list{0, nullptr, graph, 0};
  EXPECT_EQ(Graphics_Draw_DrawTexturedQuadsF(&list), 0);
  const uint32_t white = MakeColorCode(255, 255, 255);
  const std::string box = RecordedCallText("Graphics_D3D9_DrawFilledBox", 0x0FFFFFFE, 0x0FFFFFFE, 1, 1, white);
  // With no quads the start rectangle is passed as it is, once per emulation box.
  EXPECT_EQ(CallsStartingWith({"Graphics_D3D9_DrawFilledBox"}), (Calls{box, box}));
  // A quad from (-2.5, 3.9) to (10.2, 8): truncated, widened by one.
  const QuadVertex quad[4] = {{-2.5f, 3.9f, 0, 0}, {10.2f, 3.9f, 1, 0}, {-2.5f, 8.0f, 0, 1},
                              {10.2f, 8.0f, 1, 1}};
  const TexturedQuadList one{1, quad, graph, 0};
  ClearRecordedCalls();
  EXPECT_EQ(Graphics_Draw_DrawTexturedQuadsF(&one), 0);
  // Each corner is truncated toward zero, then the box grows by one: -2.5 gives -3, 3.9 gives 2,
  // 10.2 gives 11 and 8.0 gives 9.
  EXPECT_EQ(CallsStartingWith({"Graphics_D3D9_DrawFilledBox"})[0],
            RecordedCallText("Graphics_D3D9_DrawFilledBox", -3, 2, 11, 9, white));
}

TEST_F(VertexListTest, OnTheSoftwareRendererNothingIsDrawn) {
  StartSoftware(32);
  const int graph = drawing_test::MakePatternGraph(4, 4);
  const std::vector<VERTEX2D> vertices = Vertices(3, 0xFFFFFFFF);
  // On software every call still returns 0 but lights nothing and reaches no device call.
  EXPECT_EQ(DrawVertexList2D(vertices.data(), 3, PRIMITIVE_TRIANGLE_LIST, VERTEX_LIST_NO_GRAPH, 0), 0);
  EXPECT_EQ(DrawVertexList2D(vertices.data(), 3, PRIMITIVE_TRIANGLE_LIST, graph, 0), 0);
  const QuadVertex quad[4] = {{0, 0, 0, 0}, {4, 0, 1, 0}, {0, 4, 0, 1}, {4, 4, 1, 1}};
  const TexturedQuadList list{1, quad, graph, 0};
  EXPECT_EQ(Graphics_Draw_DrawTexturedQuadsF(&list), 0);
  EXPECT_TRUE(Lit().empty());
  EXPECT_TRUE(RecordedCalls().empty());
}
