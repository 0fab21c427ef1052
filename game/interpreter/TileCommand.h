// The map tile command's autotile shape rule.
#pragma once

#include <array>
#include <cstdint>

// Neighbour flags: index = column offset + 3 x row offset around the cell
// (0 top-left ... 8 bottom-right); 1 where the neighbour joins the cell.
using AutotileNeighbours = std::array<uint8_t, 9>;

// The four quarter digits (0 to 4) of an autotile cell as one decimal code:
// top-left thousands, top-right hundreds, bottom-left tens, bottom-right units.
int32_t ComputeAutotileShape(const AutotileNeighbours& neighbours);
