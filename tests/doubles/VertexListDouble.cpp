// Double of the vertex-list and textured-quad draws: calls are recorded in
// CallLog, a quad list as its count, graph, transparency and every corner's
// x, y, u, v.
#include <string>
#include <vector>

#include "CallLog.h"
#include "RecordingBackend.h"
#include "Graphics/VertexRecords.h"

int Graphics_Draw_DrawTexturedQuadsF(const TexturedQuadList* list) {
  std::vector<std::string> arguments = {RecordedArgument(list->count),
                                        RecordedArgument(list->graph),
                                        RecordedArgument(list->transparent)};
  for (int index = 0; index < list->count * 4; ++index) {
    const QuadVertex& v = list->vertices[index];
    for (float value : {v.x, v.y, v.u, v.v}) arguments.push_back(RecordedArgument(value));
  }
  LogCall("Graphics_Draw_DrawTexturedQuadsF", arguments);
  return 0;
}
