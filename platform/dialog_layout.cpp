#include "dialog_layout.h"

#include <algorithm>

namespace platform {
namespace {

constexpr int kMarginUnits = 7;
constexpr int kButtonWidthUnits = 50;
constexpr int kButtonHeightUnits = 14;
constexpr int kMessageWidthUnits = 240;

// Dialog units to pixels, rounded to the nearest pixel as the dialog manager rounds its own
// controls: 4 units are `units.x` pixels across, 8 are `units.y` down.
int Across(int dialog_units, DialogBaseUnits units) { return (dialog_units * units.x + 2) / 4; }
int Down(int dialog_units, DialogBaseUnits units) { return (dialog_units * units.y + 4) / 8; }

}  // namespace

int MessageWrapWidth(DialogBaseUnits units) { return Across(kMessageWidthUnits, units); }

DialogLayout LayOutDialog(const DialogMeasures& measures) {
  const DialogBaseUnits units = measures.base_units;
  const int margin_x = Across(kMarginUnits, units);
  const int margin_y = Down(kMarginUnits, units);
  const Size button{Across(kButtonWidthUnits, units), Down(kButtonHeightUnits, units)};
  // A glyph can reach past its advance (Wine's Tahoma draws the final full stop beyond the
  // measured width), and the control would wrap it onto a line below its edge: one
  // average character of room keeps the last one in view.
  const Size message{measures.message.width + measures.average_char_width, measures.message.height};

  const int message_left = margin_x + measures.icon.width + margin_x;
  const int content_height = std::max(measures.icon.height, message.height);
  const int client_width = std::max(message_left + message.width + margin_x, button.width + 2 * margin_x);
  const int button_top = margin_y + content_height + margin_y;
  const int client_height = button_top + button.height + margin_y;

  DialogLayout layout;
  layout.icon = {margin_x, margin_y, measures.icon.width, measures.icon.height};
  layout.message = {message_left, margin_y + (content_height - message.height) / 2, message.width, message.height};
  layout.button = {(client_width - button.width) / 2, button_top, button.width, button.height};
  const FrameInsets frame = measures.frame;
  const int width = frame.left + client_width + frame.right;
  const int height = frame.top + client_height + frame.bottom;
  layout.window = {(measures.screen.width - width) / 2, (measures.screen.height - height) / 2, width, height};
  return layout;
}

}  // namespace platform
