#include "game/presentation/MaskScreen.h"

#include "game/messages/MessageCatalog.h"
#include "game/presentation/GraphicsPort.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/PathUtils.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

int Scale() { return RuntimeSettings.ScreenScale > 0 ? RuntimeSettings.ScreenScale : 1; }

// The image of a name, loaded once: names beginning "<<" are paths as they
// stand, others lie in the data folder. A failure is reported once and kept
// as -1, so the name is not tried again until the masks are cleared.
int32_t LoadMask(MaskScreen& mask, const std::string& name) {
  auto found = mask.loadedMasks.find(name);
  if (found != mask.loadedMasks.end()) return found->second;
  const bool literal = name.size() >= 2 && name.compare(0, 2, "<<") == 0;
  // A name that leads out of the game folder is a missing file.
  const std::string path =
      literal ? ResolveGamePath(name) : ResolveResourcePath(DataFolderPath, name);
  const int32_t handle = path.empty() ? -1 : Graphics().LoadMaskImageFromFile(path);
  mask.loadedMasks[name] = handle;
  if (handle == -1) {
    ShowErrorWindow(true, LookupMessage(u"■LoadGraphic error:以下のファイルが見つかりません"), name,
                    LookupMessage(u"ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
  }
  return handle;
}

}  // namespace

MaskScreen::MaskScreen() {
  // The live record is built before the library starts: there is then no
  // port, and no layer or image to delete.
  if (!GraphicsPortInstalled()) return;
  Graphics().DeleteMaskLayer();
  Graphics().DeleteAllMaskImages();
}

void RecordMaskOperation(MaskScreen& mask, int operation, int x, int y, int value,
                         const std::string& name) {
  if (mask.recording <= 0) return;
  if (operation == -1) {
    mask.operations.clear();
    mask.operationNames.clear();
    mask.operations.push_back({kMaskClearMark, -1, value});
    mask.operationNames.emplace_back();
  } else if (operation == 1) {
    mask.operations.push_back({x, y, value});
    mask.operationNames.push_back(name);
  }
}

void ClearMaskScreen(MaskScreen& mask) {
  GraphicsPort& port = Graphics();
  for (const auto& [name, handle] : mask.loadedMasks) {
    if (handle != -1) port.DeleteGraphHandle(handle);
  }
  mask.loadedMasks.clear();
  if (mask.active != 0) {
    port.FillMaskLayer(0);
    RecordMaskOperation(mask, -1, -1, -1, 0, std::string());
  }
}

void DrawMaskImage(MaskScreen& mask, int x, int y, int mode, int centred, const std::string& name) {
  GraphicsPort& port = Graphics();
  if (mask.active == 0) {
    port.CreateMaskLayer();
    mask.active = 1;
    RecordMaskOperation(mask, -1, -1, -1, 0, std::string());
  }
  const int32_t handle = LoadMask(mask, name);
  int screenX = x * Scale();
  int screenY = y * Scale();
  if (centred == 1) {
    int width = 0;
    int height = 0;
    port.GetMaskImageSize(&width, &height, handle);
    screenX -= width / 2;
    screenY -= height / 2;
  }
  // Lower would read as a clear in the replay list.
  if (screenX < kMaskClearMark + 1) screenX = kMaskClearMark + 1;
  if (mode != 0 && mode != 1) return;
  port.DrawMaskToLayer(screenX, screenY, handle, mode);
  RecordMaskOperation(mask, 1, screenX, screenY, mode, name);
}

void ReplayMaskScreen(MaskScreen& mask) {
  GraphicsPort& port = Graphics();
  mask.recording = 0;
  mask.loadedMasks.clear();
  port.DeleteMaskLayer();
  port.DeleteAllMaskImages();
  port.CreateMaskLayer();
  mask.active = 1;
  for (size_t i = 0; i < mask.operations.size(); ++i) {
    const auto& [first, second, value] = mask.operations[i];
    if (first == kMaskClearMark) {
      if (mask.active == 0) {
        port.CreateMaskLayer();
        mask.active = 1;
      }
      port.FillMaskLayer(value);
    } else {
      const std::string name = i < mask.operationNames.size() ? mask.operationNames[i] : std::string();
      port.DrawMaskToLayer(first, second, LoadMask(mask, name), value);
    }
  }
  mask.recording = 1;
}
