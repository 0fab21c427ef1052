// A caller-held copy of the draw settings, for library code that draws into
// another target with its own settings and must leave the caller's drawing as
// it was.
#pragma once

struct DrawSettingsSnapshot {
  int hardware;  // before start-up: 1 unless hardware drawing is off
  int reserved;
  int backgroundRed;
  int backgroundGreen;
  int backgroundBlue;
  int backgroundAlpha;
  int blendMode;
  int blendParam;
  int textureFilterMode;
  int vsyncWait;  // 1: flips wait for the vertical blank
  int drawTarget;
  double view[16];
  double projection[16];
  double viewport[16];
  double world[16];
  int projectionKind;  // 0 perspective, 1 orthographic, 2 user matrix
  double fieldOfView;
  double orthoHeight;
  double nearZ;
  double farZ;
  double dotAspect;
  double projectionSource[16];
  int drawArea[4];
  int addressU[16];
  int addressV[16];
  int maxAnisotropy;
  int cullMode;
};

// Copies the current settings; changes nothing. 0.
int SaveDrawSettings(DrawSettingsSnapshot* out);
// Applies the settings again through the ordinary setters, so every state
// that depends on them follows. 0.
int RestoreDrawSettings(const DrawSettingsSnapshot* in);
