// Path functions that the file layer and its users share. Paths are wide
// (UTF-16) unless named narrow; sizes are buffer sizes in bytes, and every
// output is cut to its size (a character is never split).
#pragma once

#include <cstddef>

// The file name is what follows the last '\', '/' or ':' (the whole path when
// there is none), the directory what precedes it (empty when there is none).
// Either output may be null. 0.
int SplitPathWide(const char16_t* path, char16_t* fileName, size_t fileNameBytes,
                  char16_t* directory, size_t directoryBytes);

// The file name's part before its last '.' and the part after it (empty when
// it has no '.'), each of at most 127 units. Either output may be null. 0.
int SplitFileExtension(const char16_t* path, char16_t* name, size_t nameBytes,
                       char16_t* extension, size_t extensionBytes);

// An absolute path with '\' separators, "." and ".." resolved, against the
// base directory (null: the current directory of the file access table). A
// null path gives the base. A leading pair of separators starts a network
// path; a single one starts at the root. ".." never climbs above the root. 0.
int BuildFullPath(const char16_t* path, char16_t* output, size_t outputBytes,
                  const char16_t* base);

// The same over paths in the current char code. 0; -1 (with an empty output)
// when no memory is left for the conversion.
int BuildFullPathNarrow(const char* path, char* output, size_t outputBytes, const char* base);
