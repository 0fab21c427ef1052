// Double of the movie handles' pause and resume: calls are recorded in CallLog.
#include "CallLog.h"
#include "Sound/SoundActivation.h"

int PauseAllMovies() {
  RecordCall("PauseAllMovies");
  return 0;
}

int ResumePausedMovies() {
  RecordCall("ResumePausedMovies");
  return 0;
}
