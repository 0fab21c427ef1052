// Graph filters as other parts of the library call them. The parameters
// after the type depend on the type.
#pragma once

int ApplyGraphFilter(int graph, int type, ...);
int ApplyGraphFilterBlt(int source, int destination, int type, ...);
int ApplyGraphFilterRectBlt(int source, int destination, int x1, int y1, int x2, int y2, int destX,
                            int destY, int type, ...);
