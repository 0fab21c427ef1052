// The movie record's path field and the temporary copy that the platform
// frameworks play when they cannot open a path themselves (archive members).
#pragma once

#include "Sound/MovieHandle.h"

// Copies the path into the record's field with every '/' turned into '\\';
// false when it does not fit.
bool CopyMoviePath(const char16_t* path, MovieHandle* movie);
// Copies the open file-layer stream to a new temporary file (with the
// extension, or none for null), whose path goes into the record's field and
// sets its temporary-file flag. The stream is closed in every case. False
// when no copy could be made.
bool CopyMovieStreamToTempFile(MovieHandle* movie, void* stream, const char16_t* extension);
// Deletes the temporary copy, if any, and clears the flag.
void DeleteMovieTempCopy(MovieHandle* movie);
