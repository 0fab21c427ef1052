// Double of the movie handles: pause and resume, and the calls the graph side
// makes. Opening answers the movie that tests prepared (MovieDouble.h);
// every call is recorded in CallLog.
#include "MovieDouble.h"

#include "CallLog.h"
#include "RecordingBackend.h"
#include "Sound/SoundActivation.h"

namespace {
// One state per process, created on first use; tests reach it through MovieDoubleControl.
MovieDoubleState& State() {
  static MovieDoubleState state;
  return state;
}
}  // namespace

MovieDoubleState& MovieDoubleControl() { return State(); }
// Assigning a fresh MovieDoubleState restores every default, so opens is false again and the
// handle is back to its initial value.
void ResetMovieDouble() { State() = MovieDoubleState{}; }

int PauseAllMovies() {
  RecordCall("PauseAllMovies");
  return 0;
}

int ResumePausedMovies() {
  RecordCall("ResumePausedMovies");
  return 0;
}

// Overwrites the caller's params with a default-constructed value.
int InitOpenMovieParams(MovieOpenParams* params) {
  *params = MovieOpenParams{};
  return 0;
}

int OpenMovieHandle(int graph, const MovieOpenParams*, const char16_t* path, const void*, int,
                    int* width, int* height, int kind, int, void*) {
  // The path is logged only as 1 or 0 for present or absent, never as text.
  RecordCall(RecordedCallText("OpenMovieHandle", graph, path != nullptr ? 1 : 0, kind));
  MovieDoubleState& state = State();
  // When opens is false the open answers -1 and leaves the sizes untouched. Otherwise the record's
  // width and height go to the non-null outputs and the configured handle is returned.
  if (!state.opens) return -1;
  if (width != nullptr) *width = state.record.width;
  if (height != nullptr) *height = state.record.height;
  return state.handle;
}

MovieHandle* GetMovieRecord(int movie) {
  // Only the handle OpenMovieHandle hands out maps to the record, and only while opens is set.
  // With the defaults, every handle gives null.
  return movie == State().handle && State().opens ? &State().record : nullptr;
}

int PlayMovieHandle(int movie, int playType, int resumeOnly) {
  RecordCall(RecordedCallText("PlayMovieHandle", movie, playType, resumeOnly));
  return 0;
}

int RefreshMovieFrame(int movie, int always) {
  RecordCall(RecordedCallText("RefreshMovieFrame", movie, always));
  return 0;
}

int PauseMovieHandle(int movie, int keepPlaying) {
  RecordCall(RecordedCallText("PauseMovieHandle", movie, keepPlaying));
  return 0;
}

int SeekMovieHandle(int movie, int milliseconds) {
  RecordCall(RecordedCallText("SeekMovieHandle", movie, milliseconds));
  return 0;
}

int GetMoviePlayTime(int movie) {
  RecordCall(RecordedCallText("GetMoviePlayTime", movie));
  return State().playTime;
}

int SetMovieHandleVolume(int volume, int movie) {
  RecordCall(RecordedCallText("SetMovieHandleVolume", volume, movie));
  return 0;
}

int SetMoviePlaySpeed(int movie, double rate) {
  RecordCall(RecordedCallText("SetMoviePlaySpeed", movie, rate));
  return 0;
}

int DecodeTheoraFrameToSurface(TheoraDecoder*, int wantRgb, int wantPlanes, int wantSurface,
                               void*) {
  RecordCall(RecordedCallText("DecodeTheoraFrameToSurface", wantRgb, wantPlanes, wantSurface));
  // Answers decodeResult, which is 1 unless a test changes it.
  return State().decodeResult;
}

int SetupMovieHandleType() {
  RecordCall("SetupMovieHandleType");
  return 0;
}

int EndMovieHandleType() {
  RecordCall("EndMovieHandleType");
  return 0;
}
