// The game's live records, defined here in the order of GameRecords.h so that
// they are built in that order before main and destroyed in reverse after the
// program's exit. Their destructors only free memory: by then the library is
// shut down.
#include "game/shell/GameRecords.h"

#include <cstdint>

#include "game/data/BasicInfo.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/interpreter/VariableStore.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/presentation/GameFonts.h"
#include "game/presentation/ImageCache.h"
#include "game/data/SaveDataStore.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/HttpTransfer.h"
#include "game/shell/InputState.h"
#include "game/shell/Replay.h"
#include "game/shell/SceneRoot.h"
#include "game/shell/SoundManager.h"

BasicInfo gBasicInfo;
Database gSystemDatabase;
Database gUserDatabase;
Database gVariableDatabase;
CommonEventList gCommonEvents;
MapState gMapState;
Game_Player gPlayer;
ScreenState gScreenState;
SystemState gSystemState;
SoundManager gSoundManager;
VariableStore gVariables;
PictureList gPictures;
SaveDataStore gSaveStore;
ReplayRecorder gReplay;
HttpTransfer gHttpTransfer;
MaskScreen gMaskScreen;
ImageCache gImageCache;
FontHandleCache gFontFaces;
InputState gInputState;
InputSettings gInputSettings;

SceneRoot* gSceneRoot = nullptr;
MapScrollLayer* gPanoramaLayer = nullptr;
MapScrollLayer* gFogLayer = nullptr;
uint8_t RendererRefreshRequest = 0;
bool RestoringSave = false;
