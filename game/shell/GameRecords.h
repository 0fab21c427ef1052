// The game's live records, one of each, in the order they are built before the
// entry routine (and destroyed in reverse at the end). The start-up defines
// them; every pass through the restart point replaces their contents by moving
// freshly built ones in. Main thread only, except the download job.
#pragma once

class BasicInfo;
class Database;
class CommonEventList;
class MapState;
class Game_Player;
class ScreenState;
class SystemState;
class SoundManager;
class VariableStore;
class PictureList;
class SaveDataStore;
class ReplayRecorder;
class HttpTransfer;
class MaskScreen;
class ImageCache;
class FontHandleCache;
struct InputState;
struct InputSettings;

extern BasicInfo gBasicInfo;
extern Database gSystemDatabase;
extern Database gUserDatabase;
extern Database gVariableDatabase;
extern CommonEventList gCommonEvents;
// The map being played, with its tileset list and the parallel common events.
extern MapState gMapState;
extern Game_Player gPlayer;
// Saved game-wide state, with the main interpreter and DrawRate.
extern ScreenState gScreenState;
// Unsaved run-time state, with SceneMode.
extern SystemState gSystemState;
extern SoundManager gSoundManager;
extern VariableStore gVariables;
extern PictureList gPictures;
extern SaveDataStore gSaveStore;
// The input recorder.
extern ReplayRecorder gReplay;
extern HttpTransfer gHttpTransfer;
extern MaskScreen gMaskScreen;
extern ImageCache gImageCache;
// The game's font faces and icon images.
extern FontHandleCache gFontFaces;
// The input of the frame and the settings its poll reads.
extern InputState gInputState;
extern InputSettings gInputSettings;
