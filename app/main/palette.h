#pragma once

// The main window's colours, used by its style sheets and line icons.
namespace tkl
{

inline constexpr const char *GREEN = "#10A466";
inline constexpr const char *GREEN_DARK = "#0B8F59";
inline constexpr const char *TEXT = "#17232D";
inline constexpr const char *SUB = "#727D88";
inline constexpr const char *MUTED = "#95A0AA";
inline constexpr const char *BORDER = "#DFE6E3";
inline constexpr const char *BORDER_SOFT = "#EDF1EF";
inline constexpr const char *BG = "#FBFCFC";
inline constexpr const char *SIDEBAR = "#F4F8F6";
inline constexpr const char *RED = "#EF4343";

} // namespace tkl
