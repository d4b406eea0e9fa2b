// Linux has no window service of its own here: no bridge to macOS or Win32.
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
