// What the audio manager's double answers.
#pragma once

// PlaySoundByName's answer; -10 (nothing to start) unless a test sets it.
extern int SoundByNameAnswer;
