/*
 * Finds a game's archive key and extension. FindDataArchives tries the list-file names in order,
 * base names outer, and reads the first that exists and is not an archive. It descrambles that
 * file's bytes from 20 onward and picks the key's bytes at evenly spaced places. A list file with
 * no key hands over to the key file, which KeyFile reads, or writes with filler, the texts and a
 * marker. Every path goes through ResolveDataFile first. ArchiveProbe sorts a file by its first 64
 * bytes.
 */
#include "game/data/DataLocation.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "game/data/ArchiveReader.h"
#include "game/data/DataFile.h"
#include "game/shell/PathUtils.h"
#include "game/shell/ProgramFolder.h"
#include "game/shell/Random.h"
#include "game/shell/RuntimeGlobals.h"
#include "platform/Crt.h"
#include "platform/Files.h"
#include "platform/Time.h"

// This order is the order of the search in FindDataArchives.
const std::array<const char*, 5> kListFileBaseNames = {"Game", "List", "Data2", "GameFile",
                                                       "BasicData2"};
// Byte 2 of a list file is an index into this array; an index past its end makes the file invalid.
const std::array<const char*, 8> kArchiveExtensions = {
    ".yorv", ".data", ".pak", ".bin", ".assets", ".content", ".res", ".resource"};

namespace {

// List file: plain bytes 0 to 19 and the marker, the rest scrambled.
constexpr size_t kListExtensionAt = 2;
// The seed byte lies in the plain area, so it can be read before the scrambled area is undone.
constexpr size_t kListSeedAt = 4;
constexpr size_t kListKeyLengthAt = 19;
constexpr size_t kListScrambledFrom = 20;
// Key byte k is at 30 + k * (22705 / length); even at 127 bytes the last sits at 30 + 126 * 178 =
// 22458, before the marker.
constexpr size_t kListKeysFrom = 30;
constexpr size_t kListKeySpan = 22705;
// kListFileBytes is this offset plus one, so a whole read includes the marker.
constexpr size_t kListMarkerAt = 23735;
constexpr uint8_t kListMarker = 149;
constexpr size_t kListLongestKey = 127;

// Key file: an 8-byte head whose byte 4 is the seed, two length bytes, then
// the scrambled area up to the marker.
constexpr uint8_t kKeyFileHead[8] = {0x52, 0x5A, 0x47, 0x46, 0x3D, 0x00, 0x01, 0x00};
constexpr size_t kKeySeedAt = 4;
// Both length bytes come before kKeyScrambledFrom and stay plain.
constexpr size_t kSecondLengthAt = 8;
constexpr size_t kKeyLengthAt = 9;
constexpr size_t kKeyScrambledFrom = 10;
// The further text fills bytes 10 to 19, inside the scrambled area but before the filler starts at
// 20.
constexpr size_t kFurtherTextBytes = 10;
constexpr size_t kKeyFillerFrom = 20;
// The step is at least 16705 / 23 = 726, wider than the 32-byte gaps between 20, 52 and 84. So the
// key, the second text and its complement never land on the same byte.
constexpr size_t kKeySpan = 16705;
constexpr size_t kSecondTextFrom = 52;
constexpr size_t kComplementFrom = 84;
// kKeyFileBytes is this offset plus one.
constexpr size_t kKeyMarkerAt = 17725;
constexpr uint8_t kKeyMarker = 145;
constexpr size_t kKeyFileLongestKey = 23;

// A name that leads out of the game folder is missing, as for every read here.
bool Exists(const std::string& path) {
  // An empty resolved name means the path was refused, and it counts as missing.
  const std::string file = ResolveDataFile(path);
  return !file.empty() &&
         platform::GetFileAttributesA(file.c_str()) != platform::INVALID_FILE_ATTRIBUTES;
}

// The first bytes of a file (not a folder), at most limit of them.
std::optional<std::vector<uint8_t>> ReadFileStart(const std::string& path, size_t limit) {
  RzArchiveReader reader;
  const std::string file = ResolveDataFile(path);
  if (file.empty() || !reader.OpenFile(file)) return std::nullopt;
  std::vector<uint8_t> bytes(limit);
  // ReadHead gives the count it read, so a shorter file yields fewer bytes.
  bytes.resize(reader.ReadHead(bytes.data(), limit));
  return bytes;
}

// The data folder without its trailing '/', as a folder of the program's.
std::string DataFolderStem() {
  // DataFolder is taken to end in one separator; "Data/" gives "Data", and an empty folder stays
  // empty.
  return DataFolder.empty() ? std::string() : DataFolder.substr(0, DataFolder.size() - 1);
}

constexpr const char* kKeyFileName = "GameFile.data";

std::string KeyFilePath() { return GetExeFolder() + DataFolder + kKeyFileName; }

std::string WriteKeyFile(const std::string& keyText, const std::string& furtherText,
                         const std::string& secondText) {
  static const std::string kRefused = "FILE CAN'T OPEN.";
  const size_t keyLength = keyText.size();
  // A file that would not read back is not written.
  if (keyLength == 0 || keyLength > kKeyFileLongestKey || secondText.size() > 255) return kRefused;
  const size_t step = kKeySpan / keyLength;
  // The last complement byte must fall before the marker. With a 1-byte key the step is 16705, so
  // a 2-byte second text ends at 16789, while 3 bytes would reach 33494 and are refused.
  if (!secondText.empty() && kComplementFrom + (secondText.size() - 1) * step >= kKeyMarkerAt) {
    return kRefused;
  }
  std::vector<uint8_t> bytes(kKeyFileBytes, 0);
  std::copy(std::begin(kKeyFileHead), std::end(kKeyFileHead), bytes.begin());
  bytes[kSecondLengthAt] = static_cast<uint8_t>(secondText.size());
  bytes[kKeyLengthAt] = static_cast<uint8_t>(keyLength);
  // A further text shorter than 10 bytes leaves the rest of its area at 0.
  std::copy_n(furtherText.begin(), std::min(furtherText.size(), kFurtherTextBytes),
              bytes.begin() + kKeyScrambledFrom);
  platform::FILETIME now;
  platform::GetSystemTimeAsFileTime(&now);
  crt::srand(now.dwLowDateTime ^ now.dwHighDateTime);
  for (size_t index = kKeyFillerFrom; index < kKeyMarkerAt; ++index) {
    // Filler bytes run from 1 to 255 and are never 0. It is written before the texts so that it
    // cannot overwrite them.
    bytes[index] = static_cast<uint8_t>(crt::rand() % 255 + 1);
  }
  for (size_t k = 0; k < keyLength; ++k) bytes[kKeyFillerFrom + k * step] = keyText[k];
  for (size_t k = 0; k < secondText.size(); ++k) {
    bytes[kSecondTextFrom + k * step] = secondText[k];
    bytes[kComplementFrom + k * step] = static_cast<uint8_t>(~secondText[k]);
  }
  // The seed is head byte 4, outside the range; ReadKeyFileBytes runs the same pass over the same
  // range.
  DataScramblePass(bytes.data(), kKeyScrambledFrom, kKeyMarkerAt, 1, bytes[kKeySeedAt]);
  // The marker is set after the pass, at the byte the reader checks after its own pass.
  bytes[kKeyMarkerAt] = kKeyMarker;

  // Never written in a folder that a game's link leads out of the program
  // folder, nor through anything a game put at the name.
  if (!OwnFileFolderInside(GetExeFolder(), DataFolder + kKeyFileName)) return kRefused;
  const std::string_view written(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return ReplaceFileWith(KeyFilePath(), written) ? "OK" : kRefused;
}

}  // namespace

int ClassifyArchiveHead(std::span<const uint8_t> head) {
  // Fields: u16 signature at 0, u16 version at 2, u32 flags at 44.
  constexpr size_t kHeadBytes = 64;
  if (head.size() < kHeadBytes) return -2;
  // Values are little-endian.
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(head[at] | head[at + 1] << 8); };
  if (u16(0) != ArchiveSignature) return -2;
  // A version mismatch answers 9 before any variant is looked at; the u16 at 46 then selects the
  // variant.
  if (u16(2) != ArchiveVersion) return 9;
  switch (u16(46)) {
    case 0: return 10;
    case 300: return 11;
    case 314: return 12;
    case 1000: return 1000;
    default: return -3;
  }
}

int ArchiveProbe(const std::string& path) {
  RzArchiveReader reader;
  const std::string file = ResolveDataFile(path);
  // A name that cannot be opened may still be a folder: the path without its extension is tested.
  if (file.empty() || !reader.OpenFile(file)) {
    // Cut at the last '.' of the file name, not of a folder above it.
    size_t nameStart = path.find_last_of("/\\");
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    size_t dot = path.rfind('.');
    // For "a.b/c" the only dot is in the folder part (1 < 4), so the whole path is tested.
    std::string stem = dot != std::string::npos && dot >= nameStart ? path.substr(0, dot) : path;
    return Exists(stem) ? 0 : -1;
  }
  uint8_t head[64];
  size_t read = reader.ReadHead(head, sizeof(head));
  reader.Close();
  // A read of fewer than 64 bytes classifies as -2.
  return ClassifyArchiveHead({head, read});
}

ArchiveListContent ReadArchiveListFile(std::vector<uint8_t>& bytes, int mode) {
  ArchiveListContent content;
  // The key-length byte at 19 must be present; shorter data is invalid.
  if (bytes.size() <= kListKeyLengthAt) return content;
  // This changes the caller's bytes. Data shorter than the marker is descrambled only up to its
  // end.
  DataScramblePass(bytes.data(), kListScrambledFrom,
                   static_cast<int64_t>(std::min(bytes.size(), kListMarkerAt)), 1,
                   bytes[kListSeedAt]);
  const size_t keyLength = bytes[kListKeyLengthAt];
  // Only mode 0 defers to the key file; in other modes a zero length is invalid.
  if (mode == 0 && keyLength == 0) {
    content.result = ArchiveListContent::Result::UseKeyFile;
    return content;
  }
  // Every key byte lies before the marker, so a file that holds it holds them.
  if (keyLength == 0 || keyLength > kListLongestKey || bytes.size() <= kListMarkerAt ||
      bytes[kListMarkerAt] != kListMarker || bytes[kListExtensionAt] >= kArchiveExtensions.size()) {
    return content;
  }
  // A 3-byte key has step 7568, so its bytes are at 30, 7598 and 15166.
  const size_t step = kListKeySpan / keyLength;
  for (size_t k = 0; k < keyLength; ++k) {
    content.key += static_cast<char>(bytes[kListKeysFrom + k * step]);
  }
  content.extension = kArchiveExtensions[bytes[kListExtensionAt]];
  content.result = ArchiveListContent::Result::Key;
  return content;
}

std::string ReadKeyFileBytes(std::vector<uint8_t>& bytes) {
  // Only the length, its range and the marker are checked; the head and the two texts are not
  // read.
  if (bytes.size() <= kKeyMarkerAt) return {};
  DataScramblePass(bytes.data(), kKeyScrambledFrom, kKeyMarkerAt, 1, bytes[kKeySeedAt]);
  const size_t keyLength = bytes[kKeyLengthAt];
  if (keyLength == 0 || keyLength > kKeyFileLongestKey || bytes[kKeyMarkerAt] != kKeyMarker) {
    return {};
  }
  const size_t step = kKeySpan / keyLength;
  std::string key;
  for (size_t k = 0; k < keyLength; ++k) key += static_cast<char>(bytes[kKeyFillerFrom + k * step]);
  return key;
}

std::string KeyFile(int mode, const std::string& keyText, const std::string& furtherText,
                    const std::string& secondText) {
  if (mode == 1) return WriteKeyFile(keyText, furtherText, secondText);
  if (mode != 0 && mode != 10) return {};
  // At most kKeyFileBytes are read; mode 10 goes through the same read and then drops the key.
  auto bytes = ReadFileStart(KeyFilePath(), kKeyFileBytes);
  if (!bytes) return {};
  std::string key = ReadKeyFileBytes(*bytes);
  return mode == 0 ? key : std::string();
}

std::string FindDataArchives(int mode, std::string& extension) {
  if (mode != 0 && mode != -1) return {};
  const std::string folder = GetExeFolder() + (mode == 0 ? DataFolderStem() + "/" : "");
  std::string candidate;
  bool found = false;
  for (const char* base : kListFileBaseNames) {
    for (const char* suffix : kArchiveExtensions) {
      candidate = folder + base + suffix;
      // A list file is taken only when ArchiveProbe calls it -2, not an archive.
      if (Exists(candidate) && ArchiveProbe(candidate) == -2) {
        found = true;
        break;
      }
    }
    if (found) break;
  }
  // Without a list file the last name is read all the same.
  auto bytes = ReadFileStart(candidate, kListFileBytes);
  if (!bytes) return {};
  ArchiveListContent content = ReadArchiveListFile(*bytes, mode);
  // The extension is left as the caller passed it.
  if (content.result == ArchiveListContent::Result::UseKeyFile) return KeyFile(0);
  if (content.result == ArchiveListContent::Result::Invalid) return {};
  extension = content.extension;
  // For example, with "Data/" and ".yorv" this looks for "Data.yorv" beside the program. The
  // search then repeats in the program folder, and mode -1 cannot recurse again.
  if (mode == 0 && !found && Exists(GetExeFolder() + DataFolderStem() + extension)) {
    return FindDataArchives(-1, extension);
  }
  return content.key;
}
