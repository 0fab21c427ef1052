// Double of the graph filters: calls are recorded in CallLog with the
// handles, the rectangle and the type, and the first extra parameter.
#include <cstdarg>

#include "CallLog.h"
#include "Image/GraphFilter.h"
#include "RecordingBackend.h"

int ApplyGraphFilter(int graph, int type, ...) {
  RecordCall(RecordedCallText("ApplyGraphFilter", graph, type));
  return 0;
}

int ApplyGraphFilterBlt(int source, int destination, int type, ...) {
  va_list arguments;
  va_start(arguments, type);
  const int first = va_arg(arguments, int);
  va_end(arguments);
  RecordCall(RecordedCallText("ApplyGraphFilterBlt", source, destination, type, first));
  return 0;
}

int ApplyGraphFilterRectBlt(int source, int destination, int x1, int y1, int x2, int y2, int destX,
                            int destY, int type, ...) {
  va_list arguments;
  va_start(arguments, type);
  const int first = va_arg(arguments, int);
  va_end(arguments);
  RecordCall(RecordedCallText("ApplyGraphFilterRectBlt", source, destination, x1, y1, x2, y2, destX,
                              destY, type, first));
  return 0;
}
