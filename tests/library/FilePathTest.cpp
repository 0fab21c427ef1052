/*
 * Checks the path helpers: BuildFullPath resolving a path against a base into a backslash path of
 * bounded size, its narrow form keeping double-byte characters whole, and the splits of a path
 * into name and directory and of a file name into name and extension. Each table row is one input
 * with its expected output, compared as UTF-8 so failures print as text. Every output size is
 * given in bytes, not characters, and results are cut to fit.
 */
#include "FilePath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CharCode.h"
#include "FileAccess.h"
#include "platform/Paths.h"

namespace {

// Converts to UTF-8 so expected and actual values print readably in failure messages.
std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

std::u16string FullPath(const char16_t* path, const char16_t* base, size_t bytes = 3072) {
  // bytes is the size handed to BuildFullPath; the vector holds bytes/2 units plus 8 spare, filled
  // with '#', and the result is read up to the terminator the call writes.
  std::vector<char16_t> output(bytes / 2 + 8, u'#');
  EXPECT_EQ(BuildFullPath(path, output.data(), bytes, base), 0);
  return output.data();
}

struct FullPathRow {
  const char16_t* base;
  const char16_t* path;
  const char16_t* expected;
};

TEST(BuildFullPath, ResolvesPathsAgainstTheBase) {
  const FullPathRow rows[] = {
      {u"\\game\\data", u"../x.png", u"\\game\\x.png"},
      {u"\\game\\data", u"/x.png", u"\\x.png"},
      {u"\\game\\data", u"../../..", u"\\"},
      {u"\\game\\data", u"../../../../up", u"\\up"},
      // No drives: letters before a colon are a name like any other.
      {u"\\game\\data", u"C:sub", u"\\game\\data\\C:sub"},
      {u"\\game\\data", u"./a//b\\.\\c/", u"\\game\\data\\a\\b\\c"},
      {u"\\game\\data", u"//server/share/f", u"\\\\server\\share\\f"},
      {u"\\game\\data", u"//server", u"\\\\server"},
      {u"\\game\\data", u"\\\\server\\..\\..\\x", u"\\\\x"},
      {u"\\game\\data", u"", u"\\game\\data"},
      {u"\\game\\data\\", u"x", u"\\game\\data\\x"},
      {u"/game/data", u"../x", u"/game\\x"},
      {u"\\", u"x", u"\\x"},
      {u"\\", u"..", u"\\"},
      // A base that is not absolute is taken from the root.
      {u"game\\data", u"x", u"\\game\\data\\x"},
      {u"", u"x", u"\\x"},
  };
  for (const FullPathRow& row : rows) {
    EXPECT_EQ(Utf8(FullPath(row.path, row.base)), Utf8(row.expected))
        << Utf8(row.base) << " + " << Utf8(row.path);
  }
}

TEST(BuildFullPath, NullPathGivesTheBase) {
  // A null path copies the base as given, keeping its trailing separator.
  EXPECT_EQ(Utf8(FullPath(nullptr, u"\\game\\data\\")), "\\game\\data\\");
}

TEST(BuildFullPath, CutsToTheOutputSizeWithoutSplittingACharacter) {
  // 10 bytes are 5 units; one goes to the terminator, leaving 4 characters of "\game\abc", so
  // "\gam".
  EXPECT_EQ(Utf8(FullPath(u"abc", u"\\game", 10)), "\\gam");
  // "\x" then a surrogate pair: the pair does not fit whole in 4 units.
  EXPECT_EQ(FullPath(u"x\U0001F600", u"\\", 8), u"\\x");
  // 10 bytes are 5 units: '\', 'x', both halves of the pair and the terminator.
  EXPECT_EQ(FullPath(u"x\U0001F600", u"\\", 10), u"\\x\U0001F600");
  char16_t untouched[2] = {u'#', u'#'};
  // A size of 0 bytes writes nothing, not even a terminator.
  BuildFullPath(u"x", untouched, 0, u"\\");
  EXPECT_EQ(untouched[0], u'#');
}

// Replaces the table's directory query: writes a fixed directory with its terminator, or returns
// -1 when the byte size cannot hold it.
int FixedDirectory(char16_t* buffer, size_t bytes) {
  const std::u16string directory = u"\\current\\dir";
  if (bytes < (directory.size() + 1) * 2) return -1;
  std::copy(directory.c_str(), directory.c_str() + directory.size() + 1, buffer);
  return 0;
}

TEST(BuildFullPath, WithoutABaseUsesTheTablesCurrentDirectory) {
  // A copy of the installed table with only the directory call changed; the default is put back
  // before the check so later tests do not see it.
  FileAccessTable table = *GetFileAccessTable();
  table.GetDirSized = FixedDirectory;
  InstallFileAccessTableWide(&table);
  // With a null base the current directory is the base, so "..\x" from \current\dir gives
  // \current\x.
  const std::u16string built = FullPath(u"..\\x", nullptr);
  InstallFileAccessTableWide(nullptr);
  EXPECT_EQ(Utf8(built), "\\current\\x");
}

TEST(BuildFullPath, NarrowKeepsDoubleByteCharactersWhole) {
  const CharEncoding saved = GetCurrentCharCode();
  SetCharCode(CharCodeShiftJis);
  // 0x95 0x5C is one character whose second byte is a backslash.
  char output[64] = {};
  // ".." removes data, and the character ending in byte 0x5C is not split at that byte, so it
  // survives whole.
  EXPECT_EQ(BuildFullPathNarrow("..\\\x95\x5C\\a", output, sizeof(output), "\\game\\data"), 0);
  EXPECT_EQ(std::string(output), "\\game\\\x95\x5C\\a");
  char cut[8] = {};
  // 8 bytes hold "\ab\", one two-byte character and the terminator (7 bytes); the second character
  // would need 9, so it is dropped whole rather than split.
  BuildFullPathNarrow("\x95\x5C\x95\x5C", cut, sizeof(cut), "\\ab");
  EXPECT_EQ(std::string(cut), "\\ab\\\x95\x5C");
  SetCharCode(saved);
}

struct SplitRow {
  const char16_t* path;
  const char16_t* name;
  const char16_t* directory;
};

TEST(SplitPathWide, SplitsAtTheLastSeparator) {
  // A colon also splits, and a directory made of a surrogate pair is kept whole.
  const SplitRow rows[] = {
      {u"a/b/c.png", u"c.png", u"a/b"},
      {u"c.png", u"c.png", u""},
      {u"a\\b/c", u"c", u"a\\b"},
      {u"C:c.png", u"c.png", u"C"},
      {u"dir/", u"", u"dir"},
      {u"\U0001F600/x", u"x", u"\U0001F600"},
  };
  for (const SplitRow& row : rows) {
    char16_t name[64] = {};
    char16_t directory[64] = {};
    SplitPathWide(row.path, name, sizeof(name), directory, sizeof(directory));
    EXPECT_EQ(std::u16string(name), row.name) << Utf8(row.path);
    EXPECT_EQ(std::u16string(directory), row.directory) << Utf8(row.path);
  }
  char16_t name[4] = {};
  // A null directory is allowed; 8 bytes are 4 units, so the name is cut to 3 characters plus
  // terminator.
  SplitPathWide(u"a/long.png", name, sizeof(name), nullptr, 0);
  EXPECT_EQ(std::u16string(name), u"lon");
}

TEST(SplitFileExtension, SplitsTheFileNameAtItsLastDot) {
  // Only the last dot of the file name counts: a dot in the directory does not, a leading dot
  // leaves an empty name, and the returned name drops the directory.
  const SplitRow rows[] = {
      {u"dir/archive.tar.gz", u"archive.tar", u"gz"},
      {u"no_extension", u"no_extension", u""},
      {u"a.b/c", u"c", u""},
      {u".hidden", u"", u"hidden"},
      {u"name.", u"name", u""},
  };
  for (const SplitRow& row : rows) {
    char16_t name[64] = {};
    char16_t extension[64] = {};
    SplitFileExtension(row.path, name, sizeof(name), extension, sizeof(extension));
    EXPECT_EQ(std::u16string(name), row.name) << Utf8(row.path);
    EXPECT_EQ(std::u16string(extension), row.directory) << Utf8(row.path);
  }
  const std::u16string longExtension(200, u'e');
  const std::u16string path = u"f." + longExtension;
  char16_t extension[256] = {};
  // The extension is capped at 127 characters even though the 512-byte buffer holds more.
  SplitFileExtension(path.c_str(), nullptr, 0, extension, sizeof(extension));
  EXPECT_EQ(std::u16string(extension), longExtension.substr(0, 127));
}

}  // namespace
