// A game's data archive opened with the game's own key, as the game reads its
// data: the first byte picks the extension a list file selects and the key's
// length, then come the key text and the archive in its plain form, which is
// sealed with that key (ArchiveSeal.h) and written beside the data folder's
// name. The file is classified as at start-up, then every folder inside is
// listed and every member read whole through the file layer the game uses.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Archive.h"
#include "FileAccess.h"
#include "FileHandle.h"
#include "fuzz/ArchiveSeal.h"
#include "fuzz/FuzzScratch.h"
#include "game/data/DataLocation.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

constexpr uint64_t kMemberLimit = uint64_t{1} << 20;
constexpr int kDepthLimit = 4;
constexpr int kEntryLimit = 64;

void Check(bool condition) {
  if (!condition) std::abort();
}

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

void ReadMember(const FileAccessTable& files, const std::u16string& path, uint64_t size) {
  void* stream = files.Open(path.c_str(), 0, 1, 0);
  if (stream == nullptr) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(size) + 1);
  const size_t got = files.Read(bytes.data(), 1, bytes.size(), stream);
  Check(got == size);
  files.Close(stream);
}

void Visit(const FileAccessTable& files, const std::u16string& folder, int depth) {
  FileFindInfoWide info{};
  const FindHandle find = files.FindFirst((folder + u"/*").c_str(), &info);
  if (find == -1) return;
  int entries = 0;
  do {
    const std::u16string name = info.name;
    if (name == u"." || name == u".." || name.empty()) continue;
    if (info.isDirectory != 0) {
      if (depth < kDepthLimit) Visit(files, folder + u"/" + name, depth + 1);
    } else if (info.size <= kMemberLimit) {
      ReadMember(files, folder + u"/" + name, info.size);
    }
  } while (++entries < kEntryLimit && files.FindNext(find, &info) == 0);
  files.FindClose(find);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    InitFileAccess();
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  const char* extension = kArchiveExtensions[data[0] % kArchiveExtensions.size()];
  const size_t keyLength = std::min<size_t>(1 + (data[0] >> 3) % 23, size - 1);
  std::string key(reinterpret_cast<const char*>(data + 1), keyLength);
  // The key is text: it ends at its first zero byte.
  key.resize(std::strlen(key.c_str()));
  if (key.empty()) key = DefaultArchiveKeyString;
  const std::vector<uint8_t> plain(data + 1 + keyLength, data + size);
  const std::vector<uint8_t> sealed = fuzz_archive::Seal(plain, key.c_str());

  const std::string& folder = FuzzScratchFolder("game-archive-fuzz");
  // The scratch folder is the game's folder: its archive is read from there.
  GameFolder = folder + "/";
  const std::string archive = folder + "/Data" + extension;
  WriteFuzzFile(archive, sealed.data(), sealed.size());
  const int kind = ArchiveProbe(archive);
  Check(kind == -2 || kind == -3 || kind == 9 || kind == 10 || kind == 11 || kind == 12 || kind == 1000);

  SetArchiveUse(1);
  ChangeArchiveFileExtension(extension + 1);
  ChangeArchiveKeyString(key.c_str());
  InstallFileAccessTableWide(nullptr);
  Visit(*GetFileAccessTable(), Wide(folder + "/Data"), 0);
  // The next input writes the archive anew.
  CloseUnreferencedArchives(1);
  std::filesystem::remove(archive);
  return 0;
}
