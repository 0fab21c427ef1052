// Random and mutated archives served through the archive-aware file access
// set: the archive stands in memory for a folder, copied and unscrambled or
// left scrambled. Every folder is listed through the set's finds, and every
// member found is opened by its path and read whole, in small pieces and
// after seeks; the pieces must give the bytes of the whole read. An archive in
// its plain form is also sealed (ArchiveSeal.h) and served as stored.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Archive.h"
#include "ArchiveAccess.h"
#include "fuzz/ArchiveSeal.h"

namespace {

const std::u16string kFolder = u"\\fuzz-archive\\Data";
// Members claiming more are skipped, so one input cannot ask for gigabytes.
constexpr uint64_t kMemberLimit = uint64_t{1} << 20;
constexpr int kDepthLimit = 4;
constexpr int kEntryLimit = 64;

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<uint8_t> ReadAll(void* stream, size_t piece) {
  std::vector<uint8_t> bytes;
  uint8_t buffer[7];
  for (size_t got; (got = ArchiveAwareRead(buffer, 1, piece, stream)) != 0;) {
    Check(got <= piece);
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  return bytes;
}

void ReadMember(const std::u16string& path, uint64_t size) {
  void* whole = ArchiveAwareOpen(path.c_str(), 0, 1, 0);
  if (whole == nullptr) return;
  Check(ArchiveAwareIsArchive(whole) == 1);
  const std::vector<uint8_t> all = ReadAll(whole, 7);
  Check(all.size() == size);
  Check(ArchiveAwareEof(whole) == -1);
  ArchiveAwareSeek(whole, static_cast<int64_t>(size / 2), StreamSeekSet);
  const std::vector<uint8_t> half = ReadAll(whole, 3);
  Check(std::equal(half.begin(), half.end(), all.begin() + static_cast<int64_t>(size / 2)));
  ArchiveAwareSeek(whole, -1, StreamSeekEnd);
  Check(ArchiveAwareTell(whole) == static_cast<int64_t>(size == 0 ? 0 : size - 1));
  Check(ArchiveAwareClose(whole) == 0);
}

void Visit(const std::u16string& folder, int depth) {
  const std::u16string pattern = folder + u"\\*";
  FileFindInfoWide info{};
  const FindHandle find = ArchiveAwareFindFirst(pattern.c_str(), &info);
  if (find == -1) return;
  int entries = 0;
  do {
    const std::u16string name = info.name;
    if (name == u"." || name == u".." || name.empty()) continue;
    if (info.isDirectory != 0) {
      if (depth < kDepthLimit) Visit(folder + u"\\" + name, depth + 1);
    } else if (info.size <= kMemberLimit) {
      ReadMember(folder + u"\\" + name, info.size);
    }
  } while (++entries < kEntryLimit && ArchiveAwareFindNext(find, &info) == 0);
  Check(ArchiveAwareFindClose(find) == 0);
}

void ServeFrom(std::vector<uint8_t>& image, int copyFlag, int leaveScrambledFlag) {
  const std::u16string archive = kFolder + u".yorv";
  const int index = FindOrOpenArchive(archive.c_str(), image.data(), image.size(), copyFlag,
                                      leaveScrambledFlag, -1, 0, 0);
  if (index < 0) return;
  Visit(kFolder, 0);
  ReleaseArchiveUse(index);
  Check(GetArchiveTableEntry(index)->useCount == 0);
  CloseUnreferencedArchives(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetArchiveExtensionWide(u"yorv");
  std::vector<uint8_t> image(data, data + size);
  ServeFrom(image, 1, 0);
  ServeFrom(image, 0, 1);
  std::vector<uint8_t> sealed = fuzz_archive::Seal(image, DefaultArchiveKeyString);
  if (sealed != image) {
    ServeFrom(sealed, 1, 0);
    ServeFrom(sealed, 0, 1);
  }
  return 0;
}
