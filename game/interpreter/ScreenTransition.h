// Capturing the screen for a transition and starting it: shared by the
// transfer command and the run-transition command. Main thread only.
#pragma once

class SystemState;

// Captures the whole screen into the transition's capture graph.
void CaptureScreenForTransition(SystemState& state);
// The screen is no longer held; the transition runs from the settings that
// SetTransitionImage left (time, fade flag, image).
void StartScreenTransition(SystemState& state);
