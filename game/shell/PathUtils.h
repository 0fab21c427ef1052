// Paths, files and the clipboard for event commands, the save writer, the
// downloader and the test-play tools. Paths are UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Base folder types of the event commands: 0 and 2 keep the given folder,
// 1 is the program folder, anything else no folder.
std::string SelectBaseFolder(const std::string& given, int type);

// Makes every folder of a relative file path ('/' or '\' between parts; ".."
// is dropped) under the base folder and returns the path's file name. The
// base is used as given, so it should end with a separator; a relative base
// lies in the program folder. An absolute path (":\" anywhere, or a leading
// separator) makes nothing and gives "". No folder is made past a link that
// leads out of the base. The current folder is never changed.
std::string MakeFolderChain(std::string path, std::string base);

// Whether an event command may use the path: refused when it begins with a
// separator, is "..", has ".." after its first character, or holds ":", "%",
// ".\" or "./". The strict flag adds nothing the other rules do not already
// refuse.
bool IsSafeGamePath(std::string path, int strict);

// Where a path inside a folder really leads: a path relative to the folder
// (or a full one), its names matched in any case, every link on the way
// followed. The real, absolute path with '/' separators, or "" when the path
// or a link on its way leads out of the folder, when either text is not
// well-formed UTF-8 (or holds a zero byte), when the answer is longer than the
// system takes, or when anything on the way cannot be looked at. Where the
// kernel can tell (openat2), it confirms the answer lies in the folder.
//
// A game can ship links, and names its files in texts of its own, so every
// file of the game folder that the runtime opens, makes, replaces or lists by
// a name the game gave passes through here, and the answer is the path used:
// a well-formed name reaches the system byte for byte (every conversion of it
// on the way, to wide text or through the library's reader, is exact), so the
// file opened is the file checked.
std::string ResolveInFolder(const std::string& folder, const std::string& path);
// ResolveInFolder over the game folder.
std::string ResolveGamePath(const std::string& path);
// A file the game names below one of its folders (pictures, sounds, images,
// maps and icons below the data folder): ResolveGamePath of folder + name, or,
// for a folder the player placed outside the game folder, ResolveInFolder of
// that folder. "" when refused; callers treat that as a missing file.
std::string ResolveResourcePath(const std::string& folder, const std::string& name);

// Whether the folder of a file the runtime writes on its own (a log, the key
// file), named relative to a folder (the game's or the program's), lies in
// that folder, no link on the way leading out. What is at the name itself is
// never written through (ReplaceFileWith replaces it).
bool OwnFileFolderInside(const std::string& folder, const std::string& name);

// Removes the temporary files that writes of the path cut short (a killed
// process) left beside it; those of live writes stay.
void RemoveLeftoverTemporaries(const std::string& path);

// Replaces the file at the path (the caller resolves links in the folders on
// the way) with the bytes, through the platform's replacing writer: they go
// to the temporary file, made exclusively, and take the file's place in one
// step once on the disk, the folder synced before the return. Whatever is at
// the name (a file, a link, one of names that differ only in case) is
// replaced, never written through, and the file gets the mode of a new file.
// A failed write, a file the platform will not replace (read-only, or a
// folder) or a power cut leaves the old file whole and nothing beside it;
// false then.
bool ReplaceFileWith(const std::string& path, std::string_view bytes);

// A name ending in ".avi", ".mp4", ".mpg" or ".ogv" in any case.
bool IsMovieFileName(std::string name);

// Moves what the source folder holds into the destination folder, sub-folders
// recursively, overwriting files there, and removes the emptied sub-folders;
// the source folder itself stays, as do entries whose names begin with '.' and
// links, which are never followed. 1 when all moved. 0 for a missing source or
// one that is a link, one that is the destination or holds it, or a tree whose
// paths cannot all be handled (too long, or led out of the destination by a
// link there: then nothing moves); 0 too at the first file that fails to move,
// the rest left in the source.
int MoveFolderTree(const char* source, const char* destination);

// Writes the text (bytes up to its terminator) to the file in text mode, each
// LF as CR LF, replacing the file (ReplaceFileWith): nothing at the name is
// written through. When the file cannot be written the player is told in a
// message box and the result is false.
bool WriteTextFile(const char* text, const std::string& path);

// False for the empty text or when the clipboard cannot be opened or taken.
bool CopyTextToClipboard(const std::string& text);
// The clipboard's Unicode text; empty when it has none.
std::u16string PasteTextFromClipboard();

// Base64 with the standard alphabet and no line breaks; empty on failure.
std::string EncodeBase64(const void* bytes, size_t count);
// Letters, digits and "&*-._=" stay, a space becomes '+', every other byte %XX.
std::string UrlEncode(std::string text);
