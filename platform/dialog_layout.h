// Where the error dialog's parts go, worked out from what the system measured: the font's
// dialog base units and average character width, the message's extent, the icon, the
// window frame and the screen. All sizes are in pixels.
#pragma once

namespace platform {

struct Size {
  int width = 0;
  int height = 0;
};

struct Box {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;

  bool operator==(const Box&) const = default;
};

// The dialog font's base units: the pixels of 4 horizontal and of 8 vertical dialog units.
struct DialogBaseUnits {
  int x = 0;
  int y = 0;
};

// What the window frame adds on each side of the client area.
struct FrameInsets {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

struct DialogMeasures {
  DialogBaseUnits base_units;
  int average_char_width = 0;  // of the dialog font
  Size message;                // the message drawn word-wrapped within MessageWrapWidth
  Size icon;
  FrameInsets frame;
  Size screen;
};

struct DialogLayout {
  Box icon;     // in the client area
  Box message;  // in the client area
  Box button;   // in the client area
  Box window;   // on the screen, frame included
};

// The widest the message may be before it wraps, for measuring it.
int MessageWrapWidth(DialogBaseUnits units);

// The icon at the top left, the message beside it and centred on it, the OK button
// centred below both, each margin 7 dialog units; the window centred on the screen.
DialogLayout LayOutDialog(const DialogMeasures& measures);

}  // namespace platform
