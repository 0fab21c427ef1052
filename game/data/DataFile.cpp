/*
 * Holds the shared machinery behind every data-file loader: finding a file through the game-folder
 * check and the archives named after folders on its way, reading it whole into gDataReadCursor,
 * bounds-checked little-endian reads, and the header, descrambling and sum steps. A loader first
 * loads the cursor, then calls OpenDataFileBody, which picks the kind's layout from kLayouts and
 * descrambles the body through DataFileDescrambler and DataScramblePass. It then reads its fields
 * and ends with CheckDataFileBody. A failed sum leads to ReportTamperedDataFile, which renames the
 * file aside, reports it and ends through ExitAfterDataFileFailure or the hook set by
 * SetDataFileExitHook.
 */
#include "game/data/DataFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "FileAccess.h"
#include "FileHandle.h"
#include "Handle.h"
#include "LibraryStartup.h"
#include "game/data/DataLoaderSupport.h"
#include "game/data/OpenGameFile.h"
#include "game/messages/MessageCatalog.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/PathUtils.h"
#include "game/shell/Random.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"
#include "platform/Crt.h"
#include "platform/MessageBox.h"

DataReadCursor gDataReadCursor;

namespace {

// The locale of game text that is not UTF-8; an index the table does not
// hold reads as entry 0.
const char* GameTextLocale() {
  int index = RuntimeSettings.CharsetIndex;
  // An entry whose name is empty also falls back to entry 0.
  if (index < 0 || index >= kLocaleCount || *LocaleTable[index] == 0) index = 0;
  return LocaleTable[index];
}

// Offsets of the five magic letters in the 10-byte headers; maps keep theirs at 10 to 14 of a
// 20-byte header.
constexpr std::array<int, 5> kTenByteLetters = {1, 4, 5, 7, 8};
// Seed bytes of passes 1, 2 and 3 for every kind but Game.dat.
constexpr std::array<int, 3> kCommonSeeds = {0, 3, 9};

// Indexed by the DataFileKind value, so the rows must stay in the enum's order. Every offset lies
// below its row's headerSize, which lets OpenDataFileBody read them after one size check. Saves
// have no letters, so their body is always descrambled.
constexpr DataFileLayout kLayouts[] = {
    // Game.dat: 'M' and the second seed share byte 8; no sum.
    {10, 5, kTenByteLetters, {'Y', 'O', 'R', 'V', 'M'}, {0, 8, 6}, -1, 9},
    {10, 5, kTenByteLetters, {'Y', 'O', 'R', 'V', 'M'}, kCommonSeeds, 2, 6},  // databases
    {10, 5, kTenByteLetters, {'Y', 'O', 'R', 'V', 'C'}, kCommonSeeds, 2, 6},  // common events
    {10, 5, kTenByteLetters, {'Y', 'O', 'R', 'V', 'M'}, kCommonSeeds, 2, 6},  // tilesets
    {20, 5, {10, 11, 12, 13, 14}, {'Y', 'O', 'R', 'V', 'M'}, kCommonSeeds, 2, 16},  // maps
    {20, 0, {}, {}, kCommonSeeds, 2, 6},  // saves
};

// Lets the prefix tests below match paths written with either separator.
std::string Slashed(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// One hook for all callers, empty until SetDataFileExitHook sets it.
std::function<void(int)>& ExitHook() {
  static std::function<void(int)> hook;
  return hook;
}

}  // namespace

// Reseeding on every pass makes the XOR stream depend only on the seed, so running the same pass
// again restores the bytes. The shift keeps the top three of the generator's 15 bits: a value of
// 20000 gives 20000 >> 12 = 4, and that byte is XORed with 4.
void DataScramblePass(uint8_t* bytes, int64_t start, int64_t end, int64_t stride, uint8_t seed) {
  crt::srand(seed);
  for (int64_t index = start; index < end; index += stride) {
    bytes[index] ^= static_cast<uint8_t>(crt::rand() >> 12);
  }
}

std::string ResolveDataFile(const std::string& folder, const std::string& name) {
  const std::string real = ResolveResourcePath(folder, name);
  if (real.empty()) return {};
  // The archives that could serve the file lie in the folder checked, on the
  // way down to it.
  std::string top = ResolveGamePath("");
  // The file must lie strictly below the game root or else below the data folder. A file below
  // neither is returned without the archive check.
  if (top.empty() || !real.starts_with(top + "/")) {
    top = ResolveResourcePath(folder, "");
    if (top.empty() || !real.starts_with(top + "/")) return real;
  }
  const std::string extension = WideToUtf8(GetArchiveFileExtension());
  if (extension.empty()) return real;
  // The search starts past the slash that ends top. With top "/g", a file "/g/Data/Map/a.mps" and
  // extension "ext", it checks "/g/Data.ext" and then "/g/Data/Map.ext", and any answer of ""
  // makes the file missing.
  for (size_t slash = real.find('/', top.size() + 1); slash != std::string::npos;
       slash = real.find('/', slash + 1)) {
    if (ResolveInFolder(top, real.substr(0, slash) + "." + extension).empty()) return {};
  }
  return real;
}

std::string ResolveDataFile(const std::string& path) {
  std::string full = Slashed(path);
  if (!full.starts_with('/')) full = Slashed(GameFolder) + full;
  const std::string data = Slashed(DataFolderPath);
  // Paths inside the data folder are split into folder and name, as ResolveResourcePath takes
  // them.
  if (!data.empty() && data.ends_with('/') && full.starts_with(data)) {
    return ResolveDataFile(DataFolderPath, full.substr(data.size()));
  }
  // A data folder the player placed outside the game folder is checked on
  // its own, and so is the archive named after it beside it.
  if (!data.empty() && ResolveGamePath(DataFolderPath).empty() &&
      !ResolveResourcePath(DataFolderPath, "").empty()) {
    // Example: data "/x/Data/" gives the stem "/x/Data" and nameAt 3. A full path of "/x/Data.ext"
    // has no slash after the stem, so it is resolved as "Data.ext" in "/x/". When the stem holds
    // no slash, rfind's npos + 1 is 0, and nameAt > 0 rejects it.
    const std::string stem = data.substr(0, data.find_last_not_of('/') + 1);
    const size_t nameAt = stem.rfind('/') + 1;
    if (nameAt > 0 && full.starts_with(stem) && full.find('/', stem.size()) == std::string::npos) {
      return ResolveInFolder(stem.substr(0, nameAt), full.substr(nameAt));
    }
  }
  // Everything else is resolved from the game root.
  return ResolveDataFile("", full);
}

bool ReadGameFile(const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  TypedHandle file = OpenGameFile(path);
  if (file == 0) return false;
  int64_t size = FileHandleSize(file);
  // The formats count in 32 bits; a file beyond that is none of theirs.
  if (size < 0 || size > std::numeric_limits<int32_t>::max()) {
    DeleteGraphHandle(file);
    return false;
  }
  bytes.assign(static_cast<size_t>(size), 0);
  // A read that fails, or ends short, leaves no file: zeros in its place
  // would fail the byte-sum check and have a sound file renamed as damaged.
  const int64_t read = size > 0 ? FileHandleReadBase(file, bytes.data(), bytes.size(), 0) : 0;
  DeleteGraphHandle(file);
  if (read != size) {
    // Swapping with an empty vector releases the memory as well as the size.
    std::vector<uint8_t>().swap(bytes);
    return false;
  }
  return true;
}

bool DataReadCursor::LoadFile(const std::string& path) {
  // Free also resets position, utf8 and overrun, so no state carries over from the previous file.
  Free();
  return ReadGameFile(path, buffer);
}

void DataReadCursor::Load(std::vector<uint8_t> bytes) {
  Free();
  // An oversized buffer leaves the cursor empty, so each later read overruns.
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return;
  buffer = std::move(bytes);
}

void DataReadCursor::Free() {
  std::vector<uint8_t>().swap(buffer);
  position = 0;
  utf8 = 0;
  overrun = false;
}

bool DataReadCursor::Seek(int64_t offset) {
  if (offset < 0 || offset > Size()) {
    overrun = true;
    return false;
  }
  // The narrowing is exact, since Size() and every offset up to it fit in int32.
  position = static_cast<int32_t>(offset);
  return true;
}

bool DataReadCursor::Take(void* out, size_t count) {
  if (!Fits(static_cast<int64_t>(count))) {
    overrun = true;
    // Zeroing the output lets ReadByte and the other readers return 0 on overrun without checking.
    // The position stays where it was.
    std::memset(out, 0, count);
    return false;
  }
  if (count > 0) std::memcpy(out, buffer.data() + position, count);
  position += static_cast<int32_t>(count);
  return true;
}

uint8_t DataReadCursor::ReadByte() {
  uint8_t value;
  Take(&value, 1);
  return value;
}

int16_t DataReadCursor::ReadInt16() {
  uint8_t bytes[2];
  Take(bytes, 2);
  // Little-endian: the bytes {0x34, 0x12} give 0x1234.
  return static_cast<int16_t>(bytes[0] | bytes[1] << 8);
}

int32_t DataReadCursor::ReadInt32() {
  uint8_t bytes[4];
  Take(bytes, 4);
  // Widening to uint32 before shifting keeps a top byte of 0x80 or above from shifting into an
  // int's sign bit.
  return static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                              uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24);
}

bool DataReadCursor::ReadBytes(void* out, size_t count) { return Take(out, count); }

std::string DataReadCursor::ReadString(bool controlSequences) {
  int32_t start = position;
  int32_t count = ReadInt32();
  if (overrun || !Fits(count)) {
    overrun = true;
    // The count's four bytes are given back too, so a failed string consumes nothing.
    position = start;
    return {};
  }
  const char* stored = reinterpret_cast<const char*>(buffer.data() + position);
  position += count;
  // The text ends at the first 0 inside the n bytes, or at n when there is none. With n = 6 and
  // "abc\0\0\0", the text is "abc" and the position moves 10 bytes in all.
  std::string_view text(stored, strnlen(stored, static_cast<size_t>(count)));
  if (utf8 != 0) return std::string(text);
  if (controlSequences) return CodePageTextToUtf8(text, GameTextLocale());
  return CodePageToUtf8(std::string(text).c_str(), GameTextLocale());
}

const DataFileLayout& DataFileLayoutOf(DataFileKind kind) {
  return kLayouts[static_cast<int>(kind)];
}

bool OpenDataFileBody(DataFileKind kind, DataReadCursor& cursor, DataFileHeader& header) {
  const DataFileLayout& layout = DataFileLayoutOf(kind);
  if (cursor.Size() < layout.headerSize) return false;
  const uint8_t* bytes = cursor.buffer.data();
  header.kind = kind;
  // The seeds and sum are taken before descrambling; the header itself is never scrambled.
  for (int pass = 0; pass < 3; ++pass) header.seeds[pass] = bytes[layout.seedOffsets[pass]];
  header.sum = layout.sumOffset >= 0 ? bytes[layout.sumOffset] : 0;
  header.plain = layout.letterCount > 0;
  for (int index = 0; index < layout.letterCount; ++index) {
    if (bytes[layout.letterOffsets[index]] != static_cast<uint8_t>(layout.letters[index])) {
      header.plain = false;
    }
  }
  // One missing letter is enough to treat the whole body as scrambled. The three passes run from
  // the header's end to the file's end.
  if (!header.plain) {
    DataFileDescrambler(cursor.buffer, layout.headerSize, cursor.Size(), 3, header.seeds.data(),
                        0, nullptr, {});
  }
  cursor.utf8 = cursor.buffer[layout.utf8FlagOffset] == 'U' ? 1 : 0;
  cursor.position = layout.headerSize;
  return true;
}

void CheckDataFileBody(const DataFileHeader& header, const DataReadCursor& cursor,
                       const std::string& fileName) {
  const DataFileLayout& layout = DataFileLayoutOf(header.kind);
  // A file with all seeds zero is never checked, even when its letters were missing.
  if (layout.sumOffset < 0 || !header.AnySeed()) return;
  uint8_t sum = header.sum;
  // The check only reads the bytes, whatever the span's constness.
  auto* bytes = const_cast<uint8_t*>(cursor.buffer.data());
  // With no passes, nothing changes. Only the bytes from the body's start up to the last field
  // read are summed, so trailing bytes are not counted. Body bytes 200 and 100 sum to 44 (300 mod
  // 256).
  DataFileDescrambler({bytes, cursor.buffer.size()}, layout.headerSize, cursor.position, 0,
                      nullptr, 3, &sum, fileName);
}

uint8_t DataByteSum(std::span<const uint8_t> bytes) {
  uint8_t sum = 0;
  for (uint8_t byte : bytes) sum = static_cast<uint8_t>(sum + byte);
  return sum;
}

void DataFileDescrambler(std::span<uint8_t> buffer, int64_t start, int64_t end, int passCount,
                         const uint8_t* seeds, int checkMode, uint8_t* sumByte,
                         const std::string& fileName) {
  const int passes = std::min(std::max(passCount, 0), 3);
  if (passes >= 1 && seeds != nullptr) {
    bool allZero = true;
    for (int pass = 0; pass < passes; ++pass) allZero = allZero && seeds[pass] == 0;
    // All-zero seeds return before the sum is stored or checked, so checkMode then has no effect.
    if (allZero) return;
  }
  const auto size = static_cast<int64_t>(buffer.size());
  // Clamping: an end beyond the buffer becomes its size, and a start past end becomes end, which
  // leaves an empty range.
  end = std::min(std::max(end, int64_t{0}), size);
  start = std::min(std::max(start, int64_t{0}), end);
  auto range = [&] { return buffer.subspan(start, end - start); };
  if (checkMode < 0 && sumByte != nullptr) *sumByte = DataByteSum(range());
  // Pass 1 visits every byte from start, pass 2 every second byte and pass 3 every fifth. Because
  // XOR passes commute, the same call both scrambles and descrambles.
  static constexpr int64_t kStrides[] = {1, 2, 5};
  for (int pass = 0; pass < passes && seeds != nullptr; ++pass) {
    DataScramblePass(buffer.data(), start, end, kStrides[pass], seeds[pass]);
  }
  if (checkMode > 0 && sumByte != nullptr && DataByteSum(range()) != *sumByte) {
    ReportTamperedDataFile(fileName);
  }
}

std::string RenameBrokenFile(const std::string& fileName) {
  return RenameFileAside(fileName, ".broken");
}

std::string RenameFileAside(const std::string& fileName, const std::string& suffix) {
  return RenameFileAside(fileName, ResolveDataFile(fileName), suffix);
}

std::string RenameFileAside(const std::string& fileName, const std::string& file,
                            const std::string& suffix) {
  if (file.empty()) return {};
  // When there is no separator, npos + 1 is 0 and the whole string is taken.
  const size_t folderEnd = file.find_last_of("/\\") + 1;
  const size_t nameStart = fileName.find_last_of("/\\") + 1;
  std::string target = file.substr(0, folderEnd) + fileName.substr(nameStart) + suffix;
  // Only a taken name is worth another letter; any other refusal (no loose
  // file, as for an archive member, or no right to rename) stays one.
  constexpr int kMostLetters = 64;
  // Up to 65 tries: the suffix alone, then with one to 64 "x" letters added.
  for (int letters = 0; letters <= kMostLetters; ++letters, target += 'x') {
    if (platform::rename(file.c_str(), target.c_str()) == 0) return target;
    if (errno != EEXIST) break;
  }
  return {};
}

void ReportTamperedDataFile(const std::string& fileName) {
  ReportTamperedDataFile(fileName, ResolveDataFile(fileName));
}

void ReportTamperedDataFile(const std::string& fileName, const std::string& file) {
  // The file is set aside before the report, so it is already renamed when the program ends.
  RenameFileAside(fileName, file, ".broken");
  std::string text = FormatText(
      LookupMessage(u"ファイル %s が改竄されたか、破損している可能性があります。\n"
                    u"ファイル名を変更しました。"),
      fileName.c_str());
  // While the game starts or returns to the title the error window takes no
  // reports, and an end without a word would leave the player only the
  // renamed file: the text goes into a box then.
  if (ErrorWindowTakesReports()) {
    ShowErrorWindow(true, std::move(text), {}, {});
  } else {
    ShowLoaderMessage(text, "Error", platform::MB_OK | platform::MB_SYSTEMMODAL);
  }
  ExitAfterDataFileFailure(1);
}

void ExitAfterDataFileFailure(int status) {
  // The library is shut down before the hook runs. std::exit runs only when no hook is set.
  ShutdownLibrary();
  if (ExitHook()) ExitHook()(status);
  std::exit(status);
}

void SetDataFileExitHook(std::function<void(int)> hook) { ExitHook() = std::move(hook); }
