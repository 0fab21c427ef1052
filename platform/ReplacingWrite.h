// The two ways the library and the runtime write a file whose name a game may
// have shipped something at (a link, a file, names that differ only in case):
// a whole file is written under a temporary name and put in the name's place,
// and a log is appended to a file of the process's own, never through a link.
// Nothing else opens an existing name for writing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// A file written whole under a temporary name of its own beside its target
// (the target's name, a dot, 16 random letters and digits, ".tmp"; made
// exclusively, so nothing that was there is opened) and moved over the target
// in one step once every byte is on the disk, the folder then synced. Two
// writes of one name never share a temporary: both get through, and the last
// to move holds the name. The target is the name as every other file call
// finds it ('\' or '/', in any case); whatever is there is replaced, never
// written through, and the new file has the mode of a new file. A folder at
// the name, or a file marked read-only, stays: the platform will not replace
// it. The old file stays whole whenever anything fails. Dropped unless
// committed.
//
// A write holds a lock on its temporary from its making to its move, so a
// temporary nobody holds is one that a killed write left: each write of a
// name first removes those of the name (RemoveLeftoverTemporaries).
class ReplacingWriter {
 public:
  explicit ReplacingWriter(std::string_view path);
  ReplacingWriter(const ReplacingWriter&) = delete;
  ReplacingWriter& operator=(const ReplacingWriter&) = delete;
  ~ReplacingWriter();

  bool IsOpen() const { return descriptor_ >= 0; }
  // False once any write failed; later writes are skipped.
  bool Write(const void* data, size_t bytes);
  // Writes what is left to read from the open descriptor; false, as Write,
  // when a write fails, and when the read does.
  bool CopyFrom(int descriptor);
  // True when every byte reached the disk and the file took the target's
  // place; otherwise the temporary file is gone and the target as it was.
  bool Commit();
  // The POSIX path the file goes to.
  const std::string& Target() const { return target_; }

 private:
  bool MakeTemporary();
  void Drop();

  std::string target_;
  std::string temporary_;
  int descriptor_ = -1;
  bool ok_ = true;
};

// Replaces the file at the path with the bytes (a ReplacingWriter).
bool ReplaceFileContents(std::string_view path, std::string_view bytes);

// Replaces the file at the path with a copy of the source file (found as
// the other file calls find it), through a ReplacingWriter. False when the
// source cannot be read or the write fails; the old file then stays.
bool ReplaceFileWithCopy(std::string_view path, std::string_view source);

// Puts the source file (a regular file, found as the other file calls find
// it) at the path in place of what is there, and takes it from its old name:
// renamed in one step on one file system, so it keeps its mode and times
// (its bytes put on the disk first, the folder synced after); copied through
// a ReplacingWriter across file systems, the source then removed. What a
// replacing write refuses at the path is refused here too; false leaves the
// old file.
bool ReplaceFileByMove(std::string_view path, std::string_view source);

// Whether the name is one a ReplacingWriter of the path gives its temporary.
bool IsReplacingTemporaryOf(std::string_view path, std::string_view name);

// Removes the temporaries of the path's replacing writes that no write holds
// any more (those of writes killed before their move): only regular files of
// this user named as the writer names them, nothing else there.
void RemoveLeftoverTemporaries(std::string_view path);

// Asked before a replacing write, without writing anything: true when it can
// go, i.e. this user may make files in the path's folder and the name is not
// a folder or a file marked read-only. Whatever the owner of a file there, it
// is replaced, not written. Nothing at the name: an empty file is made there
// first (the mode of a new file).
bool MakeFileToReplace(std::string_view path);

enum class AppendResult {
  kAppended,
  kRefused,     // nothing opened: no file of ours could be had at the name
  kNotOpened,   // not opened for no fault of what is at the name (no descriptor
                // or memory left, no file could be made): nothing changed
  kNotWritten,  // opened, but the bytes did not all go: the file is as it was
};

// Appends the bytes to the file at exactly this path ('\' or '/'; the name as
// written, no link followed at it), made empty with the mode of a new file
// when nothing is there. Refused (nothing written) when anything but a
// regular file this user owns and may write is at the name: a link, a folder,
// a pipe, a device. The bytes land whole or not at all: a write that fails (a full
// disk) cuts the file back to its old length, under the file's lock so that
// appends of other processes (that lock it too) are never cut away.
AppendResult AppendToOwnFile(std::string_view path, std::string_view bytes);

// Writes every byte to the descriptor; false when a write fails.
bool WriteAll(int descriptor, const void* data, size_t bytes);
// Writes what is left to read from one descriptor to the other.
bool CopyBytes(int from, int to);

}  // namespace platform
