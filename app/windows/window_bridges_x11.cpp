// On Linux there is no bridge to macOS or Win32; the X11 source is in
// window_source_x11.cpp.
#include "windows/window_source.h"

namespace tkl
{

MacWindowListReader native_mac_window_reader()
{
    return {};
}

std::unique_ptr<WindowSource> native_win32_window_source()
{
    return nullptr;
}

} // namespace tkl
