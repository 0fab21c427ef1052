// Every test program runs from one folder, which is the program folder of all
// of them, and ctest runs programs side by side: tests that write files there
// ("Game.ini" and the like) hold this lock while they do.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

class ProgramFolderLock {
 public:
  explicit ProgramFolderLock(const std::string& folder)
      : descriptor_(open((folder + ".program_folder.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC,
                         0644)) {
    if (descriptor_ >= 0) flock(descriptor_, LOCK_EX);
  }
  ~ProgramFolderLock() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  ProgramFolderLock(const ProgramFolderLock&) = delete;
  ProgramFolderLock& operator=(const ProgramFolderLock&) = delete;

 private:
  int descriptor_;
};
