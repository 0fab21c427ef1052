// The movie handle type, as library start-up and shut-down reach it.
#pragma once

// Registers handle type 6 "Movie". 0 or -1.
int SetupMovieHandleType();
// Closes every movie and ends the type. 0 or -1.
int EndMovieHandleType();
