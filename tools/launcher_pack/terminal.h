// What the progress line asks of the system about stderr, one file of answers a platform
// (terminal_posix.cpp, terminal_windows.cpp).
#pragma once

#include <cstddef>
#include <string_view>

namespace launcher_pack::terminal {

// Whether stderr is a terminal that a person watches, where a line can be drawn over.
bool StderrIsTerminal();

// How many characters a line of that terminal holds; 0 when the system does not say.
std::size_t StderrColumns();

// `text`, which is ASCII, straight onto the terminal, past any buffer of the streams;
// a failure is not told, since the line is only a courtesy.
void WriteToStderr(std::string_view text);

}  // namespace launcher_pack::terminal
