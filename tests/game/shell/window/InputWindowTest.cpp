// The input poll on the library's real window and keyboard: an SDL key event
// reaches the game's buttons through the library's key table.
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/InputPoll.h"
#include "game/shell/InputState.h"
#include "game/shell/RuntimeGlobals.h"
#include "tests/doubles/LogDouble.h"
#include "tests/library/Window/WindowTestSupport.h"

namespace {

// Fixture that routes drawing through the library's own graphics port and clears every global the
// input poll reads or writes, so each test starts with no keys held, no poll history and no
// replay.
class InputWindowTest : public WindowLayerTest {
 protected:
  void SetUp() override {
    WindowLayerTest::SetUp();
    previous_ = InstallGraphicsPort(&LibraryGraphicsPort());
    gInputState = InputState();
    gInputSettings = InputSettings();
    gScreenState = ScreenState();
    ForgetInputPollHistory();
    ReplayPlaying = false;
  }
  // Puts back the port that was installed before SetUp, then clears input state and poll history
  // so no press carries over into later tests.
  void TearDown() override {
    InstallGraphicsPort(previous_);
    gInputState = InputState();
    ForgetInputPollHistory();
    WindowLayerTest::TearDown();
  }
  GraphicsPort* previous_ = nullptr;
};

TEST_F(InputWindowTest, AnEnterKeyEventConfirmsAtTheNextPoll) {
  ASSERT_EQ(Start(), 0);
  IsKeyDown(0);  // starts input
  ASSERT_EQ(InputSystem.started, 1);
  ASSERT_NE(GetWindowActiveState(), 0);
  // A poll before any key event sets the baseline: confirm is not held.
  PollInput(gInputState);
  ASSERT_EQ(gInputState.confirmHeld, 0);

  sdl_events::Key(Main(), SDL_SCANCODE_RETURN, true);
  PollInput(gInputState);
  EXPECT_EQ(gInputState.confirmHeld, 1);
  EXPECT_EQ(gInputState.confirmPressed, 1);
  EXPECT_EQ(gInputState.enterPressed, 1);
  // A second poll with the key still down keeps confirm held, but the pressed flag lasts for one
  // poll only.
  PollInput(gInputState);
  EXPECT_EQ(gInputState.confirmHeld, 1);
  EXPECT_EQ(gInputState.confirmPressed, 0);

  sdl_events::Key(Main(), SDL_SCANCODE_RETURN, false);
  PollInput(gInputState);
  EXPECT_EQ(gInputState.confirmHeld, 0);
}

}  // namespace
