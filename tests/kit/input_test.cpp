// The input device: the cursor in picture pixels and the system's cursor display count.
#include <gtest/gtest.h>

#include "kit/InputVx.h"
#include "kit/Vexel.h"

namespace vx {
namespace {

// KitReset runs before and after each test, so no test sees state left by another. The output is
// an in-memory display at depth 32.
class InputTest : public ::testing::Test {
protected:
  void SetUp() override { KitReset(); }
  void TearDown() override { KitReset(); }
  std::shared_ptr<TMemoryDisplayOutput> Output = std::make_shared<TMemoryDisplayOutput>(32);
};

TEST_F(InputTest, OpensNoJoystick) {
  TInputVx Input(Output);
  EXPECT_FALSE(Input.JoystickPresent);
  EXPECT_EQ(Input.ButtonCount, 0);
  EXPECT_TRUE(Input.ButtonNames.empty());
}

// Changing the output's cursor between calls must show at once, and values outside the window (-7
// and 900) come back unclamped.
TEST_F(InputTest, CursorPositionIsAskedAnewEachTime) {
  TInputVx Input(Output);
  Output->CursorX = 123;
  Output->CursorY = 456;
  EXPECT_EQ(Input.MouseX(), 123);
  EXPECT_EQ(Input.MouseY(), 456);
  Output->CursorX = -7;  // left of the window
  Output->CursorY = 900; // below it
  int32_t X = 0, Y = 0;
  Input.GetMousePos(X, Y);
  EXPECT_EQ(X, -7);
  EXPECT_EQ(Y, 900);
}

// Showing and hiding move a count: two hides then one show leave it below 0, and only the second
// show brings it back to 0.
TEST_F(InputTest, HiddenTwiceNeedsShowingTwice) {
  TInputVx Input(Output);
  Input.ShowMouseCursor(false);
  Input.ShowMouseCursor(false);
  Input.ShowMouseCursor(true);
  EXPECT_LT(Output->CursorCount, 0);
  Input.ShowMouseCursor(true);
  EXPECT_EQ(Output->CursorCount, 0);
}

// A null output makes the constructor throw. If it does not throw, Message stays empty and the
// comparison fails.
TEST_F(InputTest, WithoutAWindowCreationFails) {
  std::string Message;
  try {
    TInputVx Input(nullptr);
  } catch (const KitException& E) {
    Message = E.what();
  }
  EXPECT_EQ(Message, "[TInputVx]DirectInputCreate -> Unrecognized Error");
}

} // namespace
} // namespace vx
