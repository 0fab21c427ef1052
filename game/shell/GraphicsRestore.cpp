#include "game/shell/GraphicsRestore.h"

#include <cstdint>

#include "game/presentation/GameFonts.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/PictureImages.h"
#include "game/presentation/SystemState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SceneRoot.h"
#include "game/shell/Text.h"
#include "platform/Files.h"

namespace {

// mode 0 reads the files into the existing handles, 1 makes them anew.
void RebuildGraphics(int32_t mode) {
  // Image paths are relative to the program folder.
  platform::SetCurrentDirectoryW(Utf8ToWide(GameFolder.c_str()));
  if (gSceneRoot != nullptr) {
    gSceneRoot->choiceWindow.ResetChoiceWindow();
    gSceneRoot->messageWindow.ResetMessageWindow();
  }
  ReLoadGraphic(mode);
  LoadIconImages();
  ReloadPictureImages(mode);
  CreateTransitionBuffers(gSystemState);
  SetTransitionImage(gSystemState, -2, gSystemState.transitionTime,
                     gSystemState.transitionOption);
  // The map renderer takes its tileset anew at the next frame.
  RendererRefreshRequest = 1;
}

}  // namespace

void RestoreAllGraphics() { RebuildGraphics(0); }

void ReloadAllGraphics() { RebuildGraphics(1); }
