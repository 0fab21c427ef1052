// The save files kept in memory and written back later. Main thread only.
#pragma once

// Writes every save file queued for write-back.
void FlushPendingSaves();
