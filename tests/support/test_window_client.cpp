// tkl_test_window: an X client of its own process for the tests, with windows
// of known titles, pictures and hints, and optionally a key grab.
//
//   tkl_test_window [--count N] [--geometry WxH+X+Y] [--color RRGGBB]
//                   [--net-name TEXT] [--wm-name TEXT] [--no-pid]
//                   [--type dock|desktop|splash] [--grab KEYSYM MODS]
//
// Each window is filled with the colour; with --count, window i (from 0) is
// placed 10*i pixels right and down of the geometry and its titles end in
// " <i+1>". --net-name sets _NET_WM_NAME (UTF-8), --wm-name sets WM_NAME as
// STRING (given in UTF-8, stored in Latin-1). _NET_WM_PID is set unless --no-pid. --grab grabs the
// key of KEYSYM (hexadecimal) with the modifier mask MODS on the root window.
// Once every window is mapped it prints "READY <id> <id> ..." (decimal) or
// "GRAB-FAILED" and runs until its standard input closes.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return result;
}

// UTF-8 text as Latin-1 bytes (characters beyond U+00FF become '?').
std::string latin1(const std::string &utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            out += char(byte);
        } else if ((byte & 0xe0) == 0xc0 && i + 1 < utf8.size()) {
            const unsigned code = ((byte & 0x1fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3fu);
            out += code <= 0xff ? char(code) : '?';
        } else {
            while (i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xc0) == 0x80)
                ++i;
            out += '?';
        }
    }
    return out;
}

void set_text(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
              const std::string &text)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8, uint32_t(text.size()), text.data());
}

} // namespace

int main(int argc, char **argv)
{
    int count = 1, width = 300, height = 200, x = 100, y = 100;
    uint32_t color = 0x3060a0;
    std::string net_name, wm_name, type;
    bool set_pid = true;
    bool grab = false;
    uint32_t grab_keysym = 0, grab_mods = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (arg == "--count")
            count = std::atoi(next().c_str());
        else if (arg == "--geometry")
            std::sscanf(next().c_str(), "%dx%d+%d+%d", &width, &height, &x, &y);
        else if (arg == "--color")
            color = uint32_t(std::strtoul(next().c_str(), nullptr, 16));
        else if (arg == "--net-name")
            net_name = next();
        else if (arg == "--wm-name")
            wm_name = next();
        else if (arg == "--no-pid")
            set_pid = false;
        else if (arg == "--type")
            type = next();
        else if (arg == "--grab") {
            grab = true;
            grab_keysym = uint32_t(std::strtoul(next().c_str(), nullptr, 16));
            grab_mods = uint32_t(std::strtoul(next().c_str(), nullptr, 0));
        }
    }

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 2;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

    if (grab) {
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, grab_keysym);
        bool ok = codes && codes[0] != XCB_NO_SYMBOL;
        for (int i = 0; ok && codes[i] != XCB_NO_SYMBOL; ++i) {
            xcb_generic_error_t *error =
                xcb_request_check(c, xcb_grab_key_checked(c, 1, screen->root, uint16_t(grab_mods), codes[i],
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            ok = !error;
            std::free(error);
        }
        std::free(codes);
        xcb_key_symbols_free(symbols);
        if (!ok) {
            std::puts("GRAB-FAILED");
            std::fflush(stdout);
            return 3;
        }
    }

    const xcb_atom_t net_wm_name = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    const xcb_atom_t net_wm_pid = atom(c, "_NET_WM_PID");
    const xcb_atom_t window_type = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t type_atom =
        type.empty() ? XCB_NONE
                     : atom(c, ("_NET_WM_WINDOW_TYPE_" + std::string(type == "dock"      ? "DOCK"
                                                                     : type == "desktop" ? "DESKTOP"
                                                                                         : "SPLASH"))
                                   .c_str());

    std::vector<xcb_window_t> windows;
    for (int i = 0; i < count; ++i) {
        const xcb_window_t w = xcb_generate_id(c);
        const uint32_t values[] = {color, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(x + 10 * i), int16_t(y + 10 * i),
                          uint16_t(width), uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        const std::string suffix = count > 1 ? " " + std::to_string(i + 1) : std::string();
        if (!net_name.empty())
            set_text(c, w, net_wm_name, utf8, net_name + suffix);
        if (!wm_name.empty())
            set_text(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, latin1(wm_name + suffix));
        if (set_pid) {
            const uint32_t pid = uint32_t(getpid());
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, net_wm_pid, XCB_ATOM_CARDINAL, 32, 1, &pid);
        }
        if (type_atom != XCB_NONE)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, window_type, XCB_ATOM_ATOM, 32, 1, &type_atom);
        // Keep the window where it was asked for, not where the manager likes.
        const uint32_t hints[18] = {1u | 4u, 0, 0, 0, 0};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                            18, hints);
        xcb_map_window(c, w);
        windows.push_back(w);
    }
    xcb_flush(c);

    // Wait until every window is mapped.
    size_t mapped = 0;
    while (mapped < windows.size()) {
        xcb_generic_event_t *event = xcb_wait_for_event(c);
        if (!event)
            return 2;
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY)
            ++mapped;
        std::free(event);
    }
    std::string line = "READY";
    for (xcb_window_t w : windows)
        line += " " + std::to_string(w);
    std::puts(line.c_str());
    std::fflush(stdout);

    // Runs until standard input closes; events are read and dropped.
    pollfd fds[2] = {{0, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0)
            break;
        if (fds[0].revents) {
            char buffer[64];
            if (read(0, buffer, sizeof buffer) <= 0)
                break;
        }
        while (xcb_generic_event_t *event = xcb_poll_for_event(c))
            std::free(event);
        if (xcb_connection_has_error(c))
            break;
    }
    xcb_disconnect(c);
    return 0;
}
