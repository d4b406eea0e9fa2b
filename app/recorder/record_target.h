#pragma once

#include "platform/error.h"

#include <QString>

#include <optional>

namespace tkl
{

// What to record, in desktop coordinates.
struct RecordTarget {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    // Only the Windows capture uses it.
    std::optional<QString> window_title;
    // A window that the desktop's own chooser picks as the recording starts
    // (a Wayland screen cast): the rectangle above is then not the window's,
    // whose place this program never learns.
    bool desktop_picks_window = false;
};

// The engine's failure; message() is the complete Korean text to show.
class RecorderError : public Error
{
public:
    using Error::Error;
};

} // namespace tkl
