// The one replacing writer and the own-file append: what a game put at a name
// is replaced or refused, never written through.
#include "platform/ReplacingWrite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

std::string Text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

mode_t ModeOf(const fs::path& path) {
  struct stat info{};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

class ReplacingWriteTest : public ::testing::Test {
 protected:
  fs::path At(const std::string& name) const { return folder_.Path() / name; }
  void Put(const std::string& name, const std::string& text) const {
    std::ofstream(At(name), std::ios::binary) << text;
  }
  size_t Entries() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder_.Path()), {}));
  }
  ScratchFolder folder_{"replacing_write"};
  ScratchFolder outside_{"replacing_write_outside"};
};

// A link, an executable file, names that differ only in case, a link named
// as the writer names its temporaries: each name is replaced by a new file of
// the new-file mode, nothing they lead to changes, and the link at the
// temporaries' name, no file of the writer's, stays.
TEST_F(ReplacingWriteTest, WhateverIsAtTheNameIsReplacedNeverWrittenThrough) {
  const fs::path kept = outside_.Write("kept.txt", {'o', 'l', 'd'});
  fs::create_symlink(kept, At("link.txt"));
  Put("run.txt", "#!/bin/sh\n");
  fs::permissions(At("run.txt"), fs::perms(0755));
  fs::create_symlink(kept, At("TWIN.TXT"));
  fs::create_symlink(kept, At("twin.txt"));
  ASSERT_TRUE(platform::IsReplacingTemporaryOf(At("plain.txt").string(), "plain.txt.0123456789abcdef.tmp"));
  fs::create_symlink(kept, At("plain.txt.0123456789abcdef.tmp"));
  for (const char* name : {"link.txt", "run.txt", "Twin.txt", "plain.txt"}) {
    SCOPED_TRACE(name);
    const std::string path = (folder_.Path() / name).string();
    ASSERT_TRUE(platform::ReplaceFileContents(path, "new"));
    const fs::path written = platform::ReplacingWriter(path).Target();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(written)));
    EXPECT_EQ(Text(written), "new");
    EXPECT_EQ(ModeOf(written), NewFileMode());
  }
  // A copy goes the same way.
  fs::create_symlink(kept, At("copy.txt"));
  ASSERT_TRUE(platform::ReplaceFileWithCopy(At("copy.txt").string(), At("link.txt").string()));
  EXPECT_EQ(Text(At("copy.txt")), "new");
  EXPECT_FALSE(fs::is_symlink(At("copy.txt")));
  EXPECT_EQ(Text(kept), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside_.Path()), {}), 1);
  // One twin was replaced; the other is still the game's link.
  EXPECT_NE(fs::is_symlink(At("TWIN.TXT")), fs::is_symlink(At("twin.txt")));
  EXPECT_TRUE(fs::is_symlink(At("plain.txt.0123456789abcdef.tmp")));
  EXPECT_EQ(Entries(), 7u);
}

// What the platform will not replace stays, and so does the old file when
// the write or the rename fails; nothing is left beside it.
TEST_F(ReplacingWriteTest, RefusedAndFailedWritesKeepTheOldFile) {
  Put("read-only.txt", "kept");
  fs::permissions(At("read-only.txt"), fs::perms(0444));
  fs::create_directory(At("folder"));
  Put("renamed.txt", "kept");
  EXPECT_FALSE(platform::ReplaceFileContents(At("read-only.txt").string(), "new"));
  EXPECT_FALSE(platform::ReplaceFileContents(At("folder").string(), "new"));
  EXPECT_FALSE(platform::ReplaceFileContents(At("missing/x.txt").string(), "new"));
  platform::SetRenameFailure(EIO);
  EXPECT_FALSE(platform::ReplaceFileContents(At("renamed.txt").string(), "new"));
  platform::SetRenameFailure(0);
  EXPECT_FALSE(platform::ReplaceFileWithCopy(At("renamed.txt").string(), At("none.txt").string()));
  EXPECT_FALSE(platform::ReplaceFileWithCopy(At("renamed.txt").string(), At("folder").string()));
  {
    // Dropped without a commit.
    platform::ReplacingWriter writer(At("renamed.txt").string());
    ASSERT_TRUE(writer.IsOpen());
    EXPECT_TRUE(writer.Write("new", 3));
  }
  EXPECT_EQ(Text(At("read-only.txt")), "kept");
  EXPECT_TRUE(fs::is_directory(At("folder")));
  EXPECT_EQ(Text(At("renamed.txt")), "kept");
  EXPECT_EQ(Entries(), 3u);
}

// Writes of one name at once (the download's copy beside a save, two copies
// of the game in one folder) each have a temporary of their own: every write
// gets through, a reader only ever finds one whole version, and nothing is
// left beside the name.
TEST_F(ReplacingWriteTest, TwoWritersOfOneNameBothGetThroughWhole) {
  constexpr int kRounds = 150;
  const std::string path = At("shared.dat").string();
  const auto version = [](char writer, int round) {
    std::string text = std::string(1, writer) + std::to_string(round) + "|";
    for (int index = 0; text.size() < 40000; ++index) text += std::to_string(round * 7 + index);
    return text;
  };
  ASSERT_TRUE(platform::ReplaceFileContents(path, version('a', 0)));
  std::atomic<int> writing{2};
  int failed[2] = {0, 0};
  std::vector<std::thread> writers;
  for (int writer = 0; writer < 2; ++writer) {
    writers.emplace_back([&, writer] {
      for (int round = 1; round <= kRounds; ++round) {
        if (!platform::ReplaceFileContents(path, version(static_cast<char>('a' + writer), round))) {
          ++failed[writer];
        }
      }
      --writing;
    });
  }
  int reads = 0;
  int partial = 0;
  do {
    const std::string text = Text(path);
    const size_t bar = text.find('|');
    const int round = bar == std::string::npos ? -1 : std::atoi(text.c_str() + 1);
    if (round < 0 || text != version(text[0], round)) ++partial;
    ++reads;
  } while (writing.load() > 0);
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(failed[0], 0);
  EXPECT_EQ(failed[1], 0);
  EXPECT_EQ(partial, 0) << "of " << reads << " reads";
  const std::string last = Text(path);
  EXPECT_TRUE(last == version('a', kRounds) || last == version('b', kRounds));
  EXPECT_EQ(Entries(), 1u);
}

std::vector<std::string> TemporariesOf(const fs::path& target) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(target.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (platform::IsReplacingTemporaryOf(target.string(), name)) names.push_back(name);
  }
  return names;
}

// A write killed before its move leaves its temporary: the next write of the
// name removes it, but not that of a write still going, nor anything that
// only looks like one.
TEST_F(ReplacingWriteTest, TemporariesOfKilledWritesGoAndThoseOfLiveWritesStay) {
  const fs::path slot = At("slot.sav");
  platform::ReplacingWriter live(slot.string());
  ASSERT_TRUE(live.Write("live", 4));
  const pid_t child = fork();
  if (child == 0) {
    platform::ReplacingWriter killed(slot.string());
    _exit(killed.Write("cut", 3) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(TemporariesOf(slot).size(), 2u);
  // Not the writer's: a folder and a link at such names, the name of an old
  // writer's temporary, and names of other shapes.
  fs::create_directory(At("slot.sav.aaaaaaaaaaaaaaaa.tmp"));
  fs::create_symlink(At("slot.sav"), At("slot.sav.bbbbbbbbbbbbbbbb.tmp"));
  for (const char* name : {"slot.sav.tmp", "slot.sav.ABCDEFGHIJKLMNOP.tmp", "slot.sav.cccccccccccccccc.tmp2",
                           "slot.sav.ccccccccccccccc.tmp", "xslot.sav.dddddddddddddddd.tmp"}) {
    Put(name, "game's");
  }
  const size_t entries = Entries();

  ASSERT_TRUE(platform::ReplaceFileContents(slot.string(), "next"));
  EXPECT_EQ(Text(slot), "next");
  EXPECT_EQ(TemporariesOf(slot).size(), 3u);  // the live one, the folder, the link
  EXPECT_EQ(Entries(), entries);              // the leftover went, the slot came
  // The live write's temporary is whole: it goes through, and as the last
  // move it holds the name.
  ASSERT_TRUE(live.Commit());
  EXPECT_EQ(Text(slot), "live");
  EXPECT_EQ(Entries(), entries - 1);
  EXPECT_EQ(Text(At("slot.sav.tmp")), "game's");
}

// A name without a folder lies in the current folder: its temporaries are
// named after it there, so a killed write's leftover is found and cleaned.
TEST_F(ReplacingWriteTest, ANameWithoutAFolderHasItsTemporariesBesideIt) {
  const fs::path kept = fs::current_path();
  fs::current_path(folder_.Path());
  const pid_t child = fork();
  if (child == 0) {
    platform::ReplacingWriter killed("bare.txt");
    _exit(killed.Write("cut", 3) ? 0 : 1);
  }
  int status = 0;
  const bool cut = waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const size_t leftovers = TemporariesOf(At("bare.txt")).size();
  const bool written = platform::ReplaceFileContents("bare.txt", "whole");
  fs::current_path(kept);
  ASSERT_TRUE(cut);
  EXPECT_EQ(leftovers, 1u);
  EXPECT_TRUE(written);
  EXPECT_EQ(Text(At("bare.txt")), "whole");
  EXPECT_EQ(Entries(), 1u);
}

// Moves keep the file (its mode and times) where both names are on one file
// system, and refuse what a replacing write refuses.
TEST_F(ReplacingWriteTest, AMoveOnOneDiskRenamesTheFile) {
  Put("from.txt", "moved");
  fs::permissions(At("from.txt"), fs::perms(0640));
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, At("from.txt").c_str(), old, 0), 0);
  struct stat before{};
  ASSERT_EQ(stat(At("from.txt").c_str(), &before), 0);
  const fs::path kept = outside_.Write("kept.txt", {'o', 'l', 'd'});
  fs::create_symlink(kept, At("to.txt"));
  ASSERT_TRUE(platform::ReplaceFileByMove(At("TO.TXT").string(), At("from.txt").string()));
  struct stat after{};
  ASSERT_EQ(lstat(At("to.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
  EXPECT_FALSE(fs::exists(At("from.txt")));
  EXPECT_EQ(Text(kept), "old");

  Put("again.txt", "again");
  fs::create_directory(At("folder"));
  Put("read-only.txt", "kept");
  fs::permissions(At("read-only.txt"), fs::perms(0444));
  fs::create_directory(At("source-folder"));
  EXPECT_FALSE(platform::ReplaceFileByMove(At("folder").string(), At("again.txt").string()));
  EXPECT_FALSE(platform::ReplaceFileByMove(At("read-only.txt").string(), At("again.txt").string()));
  EXPECT_FALSE(platform::ReplaceFileByMove(At("new.txt").string(), At("source-folder").string()));
  EXPECT_FALSE(platform::ReplaceFileByMove(At("new.txt").string(), At("none.txt").string()));
  EXPECT_EQ(Text(At("again.txt")), "again");
  EXPECT_EQ(Text(At("read-only.txt")), "kept");
  EXPECT_FALSE(fs::exists(At("new.txt")));
}

// Across file systems the file is copied in through the replacing writer
// and the source removed.
TEST_F(ReplacingWriteTest, AMoveAcrossFileSystemsCopies) {
  const fs::path other = fs::path("/dev/shm") / ("replacing_write_" + std::to_string(getpid()));
  struct stat here{};
  struct stat there{};
  std::error_code error;
  fs::create_directories(other, error);
  if (error || stat(folder_.Path().c_str(), &here) != 0 || stat(other.c_str(), &there) != 0 ||
      here.st_dev == there.st_dev) {
    fs::remove_all(other, error);
    GTEST_SKIP() << "no second file system";
  }
  std::ofstream(other / "from.txt", std::ios::binary) << "across";
  Put("to.txt", "old");
  const bool moved = platform::ReplaceFileByMove(At("to.txt").string(), (other / "from.txt").string());
  const bool sourceLeft = fs::exists(other / "from.txt");
  fs::remove_all(other, error);
  EXPECT_TRUE(moved);
  EXPECT_FALSE(sourceLeft);
  EXPECT_EQ(Text(At("to.txt")), "across");
  EXPECT_EQ(Entries(), 1u);
}

// What a replacing save needs of its slot is a folder it may make files in
// and a name that is no folder and no read-only file: asked so, and made
// when missing, without writing anything.
TEST_F(ReplacingWriteTest, AFileToReplaceIsMadeOrFoundReplaceable) {
  EXPECT_TRUE(platform::MakeFileToReplace(At("new.sav").string()));
  EXPECT_TRUE(fs::is_regular_file(At("new.sav")));
  EXPECT_EQ(fs::file_size(At("new.sav")), 0u);
  EXPECT_EQ(ModeOf(At("new.sav")), NewFileMode());
  Put("kept.sav", "kept");
  EXPECT_TRUE(platform::MakeFileToReplace(At("KEPT.SAV").string()));
  EXPECT_EQ(Text(At("kept.sav")), "kept");
  Put("read-only.sav", "kept");
  fs::permissions(At("read-only.sav"), fs::perms(0444));
  fs::create_directory(At("folder.sav"));
  EXPECT_FALSE(platform::MakeFileToReplace(At("read-only.sav").string()));
  EXPECT_FALSE(platform::MakeFileToReplace(At("folder.sav").string()));
  EXPECT_FALSE(platform::MakeFileToReplace(At("missing/x.sav").string()));
  EXPECT_EQ(Entries(), 4u);
}

TEST_F(ReplacingWriteTest, AFileOfAnotherUserIsReplaceable) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  Put("theirs.sav", "theirs");
  ASSERT_EQ(chown(At("theirs.sav").c_str(), 4321, 4321), 0);
  EXPECT_TRUE(platform::MakeFileToReplace(At("theirs.sav").string()));
  EXPECT_EQ(Text(At("theirs.sav")), "theirs");
  ASSERT_TRUE(platform::ReplaceFileContents(At("theirs.sav").string(), "mine"));
  EXPECT_EQ(Text(At("theirs.sav")), "mine");
}

TEST_F(ReplacingWriteTest, AppendsGoOnlyToAFileOfOurOwnAtExactlyTheName) {
  using platform::AppendResult;
  EXPECT_EQ(platform::AppendToOwnFile(At("log.txt").string(), "a"), AppendResult::kAppended);
  EXPECT_EQ(platform::AppendToOwnFile(At("log.txt").string(), "b"), AppendResult::kAppended);
  EXPECT_EQ(Text(At("log.txt")), "ab");
  EXPECT_EQ(ModeOf(At("log.txt")), NewFileMode());
  // Another case is another name here.
  EXPECT_EQ(platform::AppendToOwnFile(At("LOG.TXT").string(), "c"), AppendResult::kAppended);
  EXPECT_EQ(Text(At("log.txt")), "ab");
  const fs::path kept = outside_.Write("kept.txt", {'o', 'l', 'd'});
  fs::create_symlink(kept, At("link.txt"));
  fs::create_symlink(At("log.txt"), At("inner.txt"));
  ASSERT_EQ(mkfifo(At("pipe.txt").c_str(), 0666), 0);
  fs::create_directory(At("folder"));
  for (const char* name : {"link.txt", "inner.txt", "pipe.txt", "folder"}) {
    EXPECT_EQ(platform::AppendToOwnFile(At(name).string(), "x"), AppendResult::kRefused) << name;
  }
  EXPECT_EQ(Text(kept), "old");
  EXPECT_EQ(Text(At("log.txt")), "ab");
}

// On a full disk an append lands whole or not at all: one that fits only in
// part is cut back, and the file keeps exactly what it held.
TEST_F(ReplacingWriteTest, AnAppendThatDoesNotFitLeavesTheFileAsItWas) {
  const std::string path = At("log.txt").string();
  ASSERT_EQ(platform::AppendToOwnFile(path, "first\n"), platform::AppendResult::kAppended);
  const std::string entry(8001, 'e');
  for (const rlim_t room : {rlim_t{0}, rlim_t{4096}}) {
    SCOPED_TRACE(room);
    FileSizeLimit full(6 + room);
    EXPECT_EQ(platform::AppendToOwnFile(path, entry), platform::AppendResult::kNotWritten);
  }
  EXPECT_EQ(Text(At("log.txt")), "first\n");
  EXPECT_EQ(platform::AppendToOwnFile(path, "next\n"), platform::AppendResult::kAppended);
  EXPECT_EQ(Text(At("log.txt")), "first\nnext\n");
}

// Numbered entries of differing lengths, so that near the end of the disk
// some fit and some do not.
std::string NumberedEntry(int writer, int number) {
  return "writer " + std::to_string(writer) + " entry " + std::to_string(number) + " " +
         std::string(static_cast<size_t>(number * 7919 % 61), 'a' + writer) + "\n";
}

// Two processes append to one log on a small disk that fills up: every entry
// either was reported as appended and stands whole in the log, or was not and
// is absent. One's failed append never cuts the other's entries away, nor
// leaves zeros where they stood. The disk is full sooner for the first, as
// for a user the blocks a file system keeps back for another are not free:
// its appends fail while the second's still land.
TEST_F(ReplacingWriteTest, TwoProcessesAppendingOnAFullDiskLoseNoEntryReportedAsAppended) {
  constexpr int kWriters = 2;
  constexpr int kEntries = 5000;
  constexpr rlim_t kDiskBytes[kWriters] = {4 * 1024, 128 * 1024};
  const std::string path = At("log.txt").string();
  // One mark per entry, set by the writer when told it was appended.
  void* shared = mmap(nullptr, kWriters * kEntries, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* appended = static_cast<volatile char*>(shared);
  // The writers start together when the gate closes.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> writers;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t child = fork();
    if (child == 0) {
      ::close(gate[1]);
      char byte;
      while (::read(gate[0], &byte, 1) > 0) {
      }
      FileSizeLimit full(kDiskBytes[writer]);
      for (int number = 0; number < kEntries; ++number) {
        const auto result = platform::AppendToOwnFile(path, NumberedEntry(writer, number));
        appended[writer * kEntries + number] = result == platform::AppendResult::kAppended;
      }
      _exit(0);
    }
    if (child > 0) writers.push_back(child);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (const pid_t child : writers) {
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ASSERT_EQ(writers.size(), static_cast<size_t>(kWriters));

  const std::string log = Text(At("log.txt"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\0'), 0);
  std::multiset<std::string> logged;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) logged.insert(line + "\n");
  size_t lost = 0, reported = 0;
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int number = 0; number < kEntries; ++number) {
      if (!appended[writer * kEntries + number]) continue;
      ++reported;
      if (logged.count(NumberedEntry(writer, number)) != 1) ++lost;
    }
  }
  munmap(shared, kWriters * kEntries);
  EXPECT_GT(reported, 0u);
  EXPECT_EQ(lost, 0u) << "of " << reported << " reported as appended";
  EXPECT_EQ(logged.size(), reported) << "entries in the log that were reported as not appended";
}

}  // namespace
