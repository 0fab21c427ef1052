// The editor's data files and the runtime's save files: the whole file in one
// buffer walked by one shared cursor, the plain header every file starts with,
// and the seeded XOR scrambling with its 8-bit byte-sum check. Main thread
// only; loaders run one after another and share gDataReadCursor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Where a file the runtime opens by a name of its own (the basic data, the
// icon list, "Game.ini", the archives and their list and key files) really
// lies: a path in or below the game folder, or below a data folder placed
// outside it, relative ones taken from the game folder. The answer of the
// game-folder check for it, or "" when it or a link on its way leads out: the
// file is then missing. The file layer serves a name from an archive named
// after a folder on its way first, so the name is "" too when such an archive
// leads out.
std::string ResolveDataFile(const std::string& path);
// The same for a name below a folder, as ResolveResourcePath takes them.
std::string ResolveDataFile(const std::string& folder, const std::string& name);

// Reads the file whole through the archive-aware file layer, so a member of
// one of the game's archives reads like a loose file. False, with nothing
// read, when it cannot be opened, cannot be read whole or is too large for the
// formats.
bool ReadGameFile(const std::string& path, std::vector<uint8_t>& bytes);

// Reads are little-endian and checked against the data: a read that does not
// fit sets the overrun flag, leaves the position where it was and yields zeros
// (the empty text). The flag stays set until the next file, so a loader may
// read a group of fields and look once.
class DataReadCursor {
 public:
  std::vector<uint8_t> buffer;
  int32_t position = 0;
  // 1 when the file's strings are UTF-8, 0 when they are in the game's code page.
  int32_t utf8 = 0;
  bool overrun = false;

  // ReadGameFile into the cursor; false, with nothing held, when that fails.
  bool LoadFile(const std::string& path);
  // Takes bytes already in memory as the current file.
  void Load(std::vector<uint8_t> bytes);
  // Drops the file and its memory.
  void Free();

  int32_t Size() const { return static_cast<int32_t>(buffer.size()); }
  int64_t Remaining() const { return static_cast<int64_t>(buffer.size()) - position; }
  // Whether count bytes (a negative count never does) follow the position.
  bool Fits(int64_t count) const { return count >= 0 && count <= Remaining(); }
  // Moves to an offset inside the file (its end included); false, with the
  // overrun flag set, for any other.
  bool Seek(int64_t offset);

  uint8_t ReadByte();
  int16_t ReadInt16();
  int32_t ReadInt32();
  bool ReadBytes(void* out, size_t count);
  // An int32 byte count n (its terminating 0 included), then n bytes; the text
  // is what comes before their first 0, converted to UTF-8 from the game's
  // code page unless the file is UTF-8. n = 0 is the empty text; a negative n,
  // or n bytes that are not there, is an overrun. With controlSequences the
  // code-page text may hold 0x01 control sequences, which are kept as they are.
  std::string ReadString(bool controlSequences = false);

 private:
  bool Take(void* out, size_t count);
};

extern DataReadCursor gDataReadCursor;

// The files that share the header pattern.
enum class DataFileKind { GameDat, Database, CommonEvent, TileSet, Map, Save };

// Where a kind keeps its header fields, as offsets from the start of the file.
struct DataFileLayout {
  int headerSize;
  int letterCount;                   // 0: the body is always descrambled
  std::array<int, 5> letterOffsets;  // the magic letters of a plain body
  std::array<char, 5> letters;
  std::array<int, 3> seedOffsets;    // seeds of passes 1, 2, 3
  int sumOffset;                     // -1: no sum check
  int utf8FlagOffset;                // 'U' there: strings are UTF-8
};

const DataFileLayout& DataFileLayoutOf(DataFileKind kind);

// What a loader keeps of a file's header.
struct DataFileHeader {
  DataFileKind kind = DataFileKind::Database;
  std::array<uint8_t, 3> seeds{};
  uint8_t sum = 0;
  bool plain = false;  // the magic letters were there
  bool AnySeed() const { return (seeds[0] | seeds[1] | seeds[2]) != 0; }
};

// The common opening of a loaded file: keeps the header's seeds and sum,
// descrambles the body when its letters are missing, sets the cursor's utf8
// flag and places the cursor at the body. False, with nothing changed, when
// the file is shorter than its header.
bool OpenDataFileBody(DataFileKind kind, DataReadCursor& cursor, DataFileHeader& header);
// After the last field: when any seed is non-zero, the bytes from the body's
// start to the position must sum to the header's sum byte; a file that fails
// takes the damaged-file path and this does not return. Game.dat has no sum.
void CheckDataFileBody(const DataFileHeader& header, const DataReadCursor& cursor,
                       const std::string& fileName);

// Scrambles or descrambles buffer[start, end) in place (ends outside the
// buffer are brought inside it). passCount seeds (0 to 3 are used) each run one
// XOR pass; all given seeds 0 means nothing at all happens. checkMode < 0
// stores the byte sum of the plain range in *sumByte before the passes;
// checkMode > 0 compares the sum after the passes with *sumByte and, when they
// differ, takes the damaged-file path for fileName and does not return.
void DataFileDescrambler(std::span<uint8_t> buffer, int64_t start, int64_t end, int passCount,
                         const uint8_t* seeds, int checkMode, uint8_t* sumByte,
                         const std::string& fileName);

// One XOR pass over bytes[start, end) in steps of stride: the C runtime's
// generator of this thread seeded with the seed, each visited byte XORed with
// the top three bits of the next value. The list and key files use one pass.
void DataScramblePass(uint8_t* bytes, int64_t start, int64_t end, int64_t stride, uint8_t seed);

// The 8-bit wrapping sum of the bytes.
uint8_t DataByteSum(std::span<const uint8_t> bytes);

// A file that failed its check: renamed, where ResolveDataFile finds it, to
// its name with ".broken" appended (then "x" appended while that name is
// taken; a file that cannot be renamed at all, such as an archive member or
// one that leads out of the game folder, keeps its name), reported through the
// error window (in a message box where that takes no reports: at the start
// and while the game state is replaced), and the program ends with status 1.
[[noreturn]] void ReportTamperedDataFile(const std::string& fileName);
// The same for the file named fileName that really lies at file (the path
// the game-folder check answered): file is set aside (RenameFileAside below),
// fileName reported.
[[noreturn]] void ReportTamperedDataFile(const std::string& fileName, const std::string& file);
// The name the file was renamed to, or "" when it could not be renamed.
std::string RenameBrokenFile(const std::string& fileName);
// Renames the file, where ResolveDataFile finds it, to its name with the
// suffix appended, then "x" appended while that name is taken (a bounded
// number of times). The new name, or "" when it could not be renamed.
std::string RenameFileAside(const std::string& fileName, const std::string& suffix);
// The same for the file named fileName that really lies at file: renamed
// beside file, to fileName's own last name with the suffix appended; an
// empty file renames nothing.
std::string RenameFileAside(const std::string& fileName, const std::string& file,
                            const std::string& suffix);

// Ends the program after a fatal data-file report: the library is shut down
// and the process exits with the status.
[[noreturn]] void ExitAfterDataFileFailure(int status);
// Tests and fuzz targets put their own end in place of the process exit (null
// brings the exit back). The hook must not return: it throws to its caller.
void SetDataFileExitHook(std::function<void(int status)> hook);
