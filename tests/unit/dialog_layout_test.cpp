#include "dialog_layout.h"

#include <gtest/gtest.h>

#include <ostream>

namespace platform {

void PrintTo(const Box& box, std::ostream* out) {
  *out << "{" << box.left << ", " << box.top << ", " << box.width << " x " << box.height << "}";
}

}  // namespace platform

namespace {

using platform::Box;
using platform::DialogLayout;
using platform::DialogMeasures;

struct LayoutCase {
  const char* name;
  DialogMeasures measures;
  DialogLayout expected;
};

// Each layout is worked out by hand: margins of 7 dialog units, the button 50 x 14, every
// conversion rounded to the nearest pixel, half a pixel up; the message one average
// character wider than measured.
TEST(LayOutDialog, PlacesIconMessageAndButtonAndCentresTheWindow) {
  const LayoutCase cases[] = {
      // Wine's MS Shell Dlg at 96 dpi, as the pictures in docs/ show it: 127 x 111.
      {"Invalid file.",
       {{6, 12}, 6, {50, 12}, {32, 32}, {3, 22, 3, 3}, {1024, 768}},
       {{11, 11, 32, 32}, {54, 21, 56, 12}, {23, 54, 75, 21}, {448, 328, 127, 111}}},
      {"Failed to start webbrowser.: 209 x 111",
       {{6, 12}, 6, {132, 12}, {32, 32}, {3, 22, 3, 3}, {1024, 768}},
       {{11, 11, 32, 32}, {54, 21, 138, 12}, {64, 54, 75, 21}, {407, 328, 209, 111}}},
      {"a long message wrapped to 20 lines: the icon stays at the top, the button goes below",
       {{6, 12}, 6, {342, 240}, {32, 32}, {3, 22, 3, 3}, {1024, 768}},
       {{11, 11, 32, 32}, {54, 11, 348, 240}, {169, 262, 75, 21}, {302, 224, 419, 319}}},
      {"a message narrower than the button: the button's row sets the width",
       {{6, 12}, 6, {10, 12}, {32, 32}, {3, 22, 3, 3}, {1024, 768}},
       {{11, 11, 32, 32}, {54, 21, 16, 12}, {11, 54, 75, 21}, {460, 328, 103, 111}}},
      {"base units 6 x 13: 7 x 13 / 8 rounds down to 11, 14 x 13 / 8 up to 23",
       {{6, 13}, 5, {55, 13}, {32, 32}, {3, 26, 3, 3}, {1920, 1080}},
       {{11, 11, 32, 32}, {54, 20, 60, 13}, {25, 54, 75, 23}, {894, 481, 131, 117}}},
      {"150 %: base units 9 x 19, a 48-pixel icon, 50 x 9 / 4 = 112.5 rounds up to 113",
       {{9, 19}, 8, {75, 19}, {48, 48}, {4, 33, 4, 4}, {1600, 900}},
       {{16, 17, 48, 48}, {80, 31, 83, 19}, {33, 82, 113, 33}, {706, 365, 187, 169}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DialogLayout layout = platform::LayOutDialog(c.measures);
    EXPECT_EQ(layout.icon, c.expected.icon);
    EXPECT_EQ(layout.message, c.expected.message);
    EXPECT_EQ(layout.button, c.expected.button);
    EXPECT_EQ(layout.window, c.expected.window);
  }
}

TEST(MessageWrapWidth, Is240DialogUnits) {
  EXPECT_EQ(platform::MessageWrapWidth({6, 12}), 360);
  EXPECT_EQ(platform::MessageWrapWidth({9, 19}), 540);
  EXPECT_EQ(platform::MessageWrapWidth({7, 15}), 420);
}

}  // namespace
