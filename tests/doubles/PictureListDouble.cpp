// Double of the picture list until it is built: file-name lookups are logged
// in CallLog and answered from a table the test fills.
#include "PictureListDouble.h"

#include <map>
#include <utility>

#include "CallLog.h"
#include "game/presentation/PictureList.h"

namespace {

std::map<int32_t, std::string>& Names() {
  static std::map<int32_t, std::string> names;
  return names;
}

}  // namespace

void SetDoublePictureFileName(int32_t number, std::string name) {
  Names()[number] = std::move(name);
}

void ClearDoublePictureFileNames() { Names().clear(); }

std::string GetPictureFileName(int32_t number) {
  LogCall("GetPictureFileName", {std::to_string(number)});
  auto found = Names().find(number);
  return found == Names().end() ? "<<NotFound>>" : found->second;
}
