// Console text styling: 24-bit colour escapes for the base style and the message colours, the
// console's 16-colour attributes for a few labels, and section frames. Everything goes to
// std::cout.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace kestrune::ui {

struct Rgb {
  int r, g, b;
};

inline constexpr Rgb kBaseBackground{30, 30, 40};
inline constexpr Rgb kBaseText{200, 200, 210};
inline constexpr Rgb kTitleColour{255, 255, 255};
inline constexpr Rgb kInfoColour{90, 200, 240};
inline constexpr Rgb kSuccessColour{80, 220, 120};
inline constexpr Rgb kWarningColour{240, 200, 60};
inline constexpr Rgb kErrorColour{240, 80, 80};

// Console attributes used by the program.
inline constexpr uint16_t kAttrGrey = 0x08;
inline constexpr uint16_t kAttrBrightGreen = 0x0A;
inline constexpr uint16_t kAttrBrightCyan = 0x0B;
inline constexpr uint16_t kAttrBrightRed = 0x0C;
inline constexpr uint16_t kAttrBrightYellow = 0x0E;

std::string TextColour(Rgb c);        // ESC[38;2;R;G;Bm
std::string BackgroundColour(Rgb c);  // ESC[48;2;R;G;Bm
inline constexpr std::string_view kResetAll = "\x1b[0m";
inline constexpr std::string_view kBoldOn = "\x1b[1m";
inline constexpr std::string_view kBoldOff = "\x1b[22m";
inline constexpr std::string_view kClearScreen = "\x1b[2J";
inline constexpr std::string_view kCursorHome = "\x1b[H";

// Reset all attributes, then the base background and base text colours.
std::ostream& ResetStyle();

void PrintError(std::string_view text);
void PrintWarning(std::string_view text);
void PrintSuccess(std::string_view text);
void PrintInfo(std::string_view text);

// The console's 16-colour attribute (ANSI on Linux); stays until the next ResetStyle.
void SetTextAttribute(uint16_t attribute);

// A box 54 columns wide: its top with the title, lines of text between sides that match, and
// its bottom. A line too long for the box goes on below at word boundaries; a word longer than
// the room (a long path) is cut where the side is.
inline constexpr size_t kBoxColumns = 54;
void PrintBoxTop(std::string_view title, size_t columns = kBoxColumns);
void PrintBoxLine(std::string_view text);
void PrintBoxBottom(size_t columns = kBoxColumns);

}  // namespace kestrune::ui
