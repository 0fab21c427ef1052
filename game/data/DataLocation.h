// Where a game's data lies and how its archives are keyed. A finished game may
// ship its data folder packed into keyed archives; the key text and the
// archives' extension come from a small per-game list file (one of forty
// names, in the data folder or beside the program) or, for older data, the key
// alone from "GameFile.data" in the data folder. Both files are scrambled, and
// the key text is built from their bytes at run time only. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The list file's names: every base name with every extension, base names
// outer. The extensions are also the archive extensions a list file selects.
extern const std::array<const char*, 5> kListFileBaseNames;
extern const std::array<const char*, 8> kArchiveExtensions;

// Mode 0 searches the data folder, mode -1 the program folder; any other mode
// gives "" at once. The key text, or "" when none was found; when a valid list
// file was read, extension gets the archive extension it selects (".yorv"...).
// A list file that names no key (in the data folder) defers to "GameFile.data".
std::string FindDataArchives(int mode, std::string& extension);

// Mode 0 reads "GameFile.data" in the data folder and gives its key text ("" when
// it is missing or invalid); mode 10 reads it and gives ""; mode 1 writes one
// from the key text (1 to 23 bytes), the further text (its first 10 bytes are
// kept) and the second text and gives "OK", or "FILE CAN'T OPEN." when it
// cannot be created or cannot hold the texts, or when a link would lead the
// write out of the program folder (see OwnFileFolderInside). Other modes give "".
std::string KeyFile(int mode, const std::string& keyText = {}, const std::string& furtherText = {},
                    const std::string& secondText = {});

// What a file is: 0 it cannot be opened but the path without its extension
// exists (a folder, typically); -1 neither exists; -2 not an archive (a file
// under 64 bytes included); 9 an archive of another format version; 10, 11,
// 12, 1000 the variants of version 8; -3 a version-8 archive of another variant.
// Reads at most the first 64 bytes. A name that leads out of the game folder
// (ResolveDataFile) does not exist here, nor do list and key files that do.
int ArchiveProbe(const std::string& path);

// The pieces above over bytes in memory.
// The class of an archive head (the first 64 bytes, or fewer for a short file).
int ClassifyArchiveHead(std::span<const uint8_t> head);

struct ArchiveListContent {
  enum class Result { Key, UseKeyFile, Invalid };
  Result result = Result::Invalid;
  std::string key;
  std::string extension;
};
// Descrambles the bytes of a list file in place and reads them.
ArchiveListContent ReadArchiveListFile(std::vector<uint8_t>& bytes, int mode);
// Descrambles the bytes of a key file in place; its key text, or "".
std::string ReadKeyFileBytes(std::vector<uint8_t>& bytes);

// Bytes a reader of these files looks at: every byte after these is unused.
constexpr size_t kListFileBytes = 23736;
constexpr size_t kKeyFileBytes = 17726;
