// Soft images (handle type 2) and the graph restore handler, as library
// start-up and shut-down reach them.
#pragma once

// Registers handle type 2 "SoftImage": 0, or -1 when already registered.
int InitSoftImageHandles();
// Unregisters it, deleting every soft image: 0, or -1 when not registered.
int EndSoftImageHandles();
// Deletes every soft image; the handle layer's result.
int DeleteAllSoftImages();

// The function run to restore graphs after the device was re-created; null
// restores the built-in pass. 0.
int SetDeviceRestoreHandler(void (*handler)());
