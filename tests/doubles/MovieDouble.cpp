// Double of the movie handles' type, pause and resume: calls are recorded in
// CallLog.
#include "CallLog.h"
#include "Sound/MovieHandle.h"
#include "Sound/SoundActivation.h"

int PauseAllMovies() {
  RecordCall("PauseAllMovies");
  return 0;
}

int ResumePausedMovies() {
  RecordCall("ResumePausedMovies");
  return 0;
}

int SetupMovieHandleType() {
  RecordCall("SetupMovieHandleType");
  return 0;
}

int EndMovieHandleType() {
  RecordCall("EndMovieHandleType");
  return 0;
}
