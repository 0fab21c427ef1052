// Paths, files and the clipboard for event commands, the save writer, the
// downloader and the test-play tools. Paths are UTF-8.
#pragma once

#include <cstddef>
#include <string>

// Base folder types of the event commands: 0 and 2 keep the given folder,
// 1 is the program folder, anything else no folder.
std::string SelectBaseFolder(const std::string& given, int type);

// Makes every folder of a relative file path ('/' or '\' between parts; ".."
// is dropped) under the base folder and returns the path's file name. The
// base is used as given, so it should end with a separator; a relative base
// lies in the program folder. An absolute path (":\" anywhere, or a leading
// separator) makes nothing and gives "". The current folder is never changed.
std::string MakeFolderChain(std::string path, std::string base);

// Whether an event command may use the path: refused when it begins with a
// separator, has ".." after its first character, or holds ":", "%", ".\" or
// "./". The strict flag adds nothing the other rules do not already refuse.
bool IsSafeGamePath(std::string path, int strict);

// A name ending in ".avi", ".mp4", ".mpg" or ".ogv" in any case.
bool IsMovieFileName(std::string name);

// Moves what the source folder holds into the destination folder, sub-folders
// recursively, overwriting files there, and removes the emptied sub-folders;
// the source folder itself stays, as do entries whose names begin with '.'.
// 1 when all moved. 0 for a missing source, one that is the destination or
// holds it, or a tree whose paths cannot all be handled (then nothing moves);
// 0 too at the first file that fails to move, the rest left in the source.
int MoveFolderTree(const char* source, const char* destination);

// Writes the text (bytes up to its terminator) to the file in text mode, each
// LF as CR LF, replacing the file. When the file cannot be opened the player
// is told in a message box and the result is false.
bool WriteTextFile(const char* text, const std::string& path);

// False for the empty text or when the clipboard cannot be opened or taken.
bool CopyTextToClipboard(const std::string& text);
// The clipboard's Unicode text; empty when it has none.
std::u16string PasteTextFromClipboard();

// Base64 with the standard alphabet and no line breaks; empty on failure.
std::string EncodeBase64(const void* bytes, size_t count);
// Letters, digits and "&*-._=" stay, a space becomes '+', every other byte %XX.
std::string UrlEncode(std::string text);
