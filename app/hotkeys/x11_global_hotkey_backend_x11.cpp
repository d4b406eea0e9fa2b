/*
 * Grabs key combinations on the X root window and calls back with an action's name when its key is
 * released. Registering turns a shortcut's text into a key symbol and modifier flags, then into
 * the key codes and masks of the current keyboard, and grabs those. Events arrive through a socket
 * notifier or a zero timer, and drain() passes them to handle(), which remembers a matching press
 * and fires on the release. A keyboard map change makes the codes and masks stale, so regrab()
 * releases the grabs, reads the maps again and repeats the grabs. State owns the connection and
 * whatever depends on it; a null connection means the backend is unavailable.
 */
#include "hotkeys/x11_global_hotkey_backend.h"

#include "hotkeys/hotkey_parser.h"
#include "hotkeys/shortcut_model.h"
#include "platform/error.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#define explicit explicit_ // xkb.h names a field "explicit"
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace tkl
{
namespace
{

Q_LOGGING_CATEGORY(lc_hotkeys, "tkl.hotkeys")

// Key names of key_codes() -> X key symbols.
const QHash<QString, xcb_keysym_t> &key_symbols()
{
    static const QHash<QString, xcb_keysym_t> symbols = [] {
        QHash<QString, xcb_keysym_t> map;
        // Letters use the lowercase symbol, so "A" maps to 0x61; Shift is carried as a modifier
        // and not by the symbol.
        for (char c = 'A'; c <= 'Z'; ++c)
            map.insert(QString(QLatin1Char(c)), xcb_keysym_t(c - 'A' + 'a'));
        for (char c = '0'; c <= '9'; ++c)
            map.insert(QString(QLatin1Char(c)), xcb_keysym_t(c));
        // For printable ASCII the X key symbol equals the character code, so '=' is simply 0x3d.
        for (const char c : {'=', '-', ']', '[', '\'', ';', '\\', ',', '/', '.', '`'})
            map.insert(QString(QLatin1Char(c)), xcb_keysym_t(c));
        map.insert(QStringLiteral("Space"), 0x20);
        map.insert(QStringLiteral("Backspace"), 0xff08);
        map.insert(QStringLiteral("Delete"), 0xffff);
        map.insert(QStringLiteral("Del"), 0xffff);
        map.insert(QStringLiteral("Escape"), 0xff1b);
        map.insert(QStringLiteral("Esc"), 0xff1b);
        // The function key symbols are consecutive: F1 is 0xffbe and F12 is 0xffbe + 11 = 0xffc9.
        for (int n = 1; n <= 12; ++n)
            map.insert(QStringLiteral("F%1").arg(n), xcb_keysym_t(0xffbe + n - 1));
        return map;
    }();
    return symbols;
}

constexpr xcb_keysym_t XK_NUM_LOCK = 0xff7f;
constexpr xcb_keysym_t XK_SCROLL_LOCK = 0xff14;
constexpr xcb_keysym_t XK_ALT_L = 0xffe9;
constexpr xcb_keysym_t XK_ALT_R = 0xffea;
constexpr xcb_keysym_t XK_SUPER_L = 0xffeb;
constexpr xcb_keysym_t XK_SUPER_R = 0xffec;

// One registered action: its combination and what was grabbed for it.
struct Registration {
    QString action;
    QString text;
    xcb_keysym_t keysym = 0;
    bool ctrl = false, alt = false, meta = false, shift = false;
    uint16_t modifiers = 0;          // under the current modifier map
    std::vector<xcb_keycode_t> keys; // under the current keyboard map
    // Stays false in a kept registration whose grab failed after a map change; presses then ignore
    // it, and the next map change tries it again.
    bool grabbed = false;
};

} // namespace

// The X side of the backend. The masks, lock states and key codes describe the keyboard map as
// last read, and releasing a grab needs the same values that made it.
struct X11GlobalHotkeyBackend::State {
    Callback callback;
    QString error;
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_key_symbols_t *symbols = nullptr;
    // Also the context object of the queued drain() calls, so none of them runs once it is
    // destroyed.
    std::unique_ptr<QSocketNotifier> notifier;
    // Masks of the modifiers, read from the modifier map.
    uint16_t alt_mask = XCB_MOD_MASK_1;
    uint16_t meta_mask = XCB_MOD_MASK_4;
    std::vector<uint16_t> lock_states; // every combination of the lock modifiers
    // The lock bits that handle() strips from a key press before comparing modifiers.
    uint16_t lock_masks = 0;
    std::vector<Registration> registrations;
    // The combination pressed and not yet released: (key code, action index).
    std::optional<std::pair<xcb_keycode_t, size_t>> pressed;
    // The first event code of XKB, whose map events replace the core
    // MappingNotify for a client that uses XKB; 0 without XKB.
    uint8_t xkb_event_base = 0;

    ~State()
    {
        // The notifier goes first because it watches the descriptor that xcb_disconnect() closes;
        // the symbol table is likewise freed while its connection still exists.
        notifier.reset();
        if (symbols)
            xcb_key_symbols_free(symbols);
        if (connection)
            xcb_disconnect(connection);
    }

    bool available() const { return connection != nullptr; }

    void read_modifier_map()
    {
        uint16_t num_lock = 0, scroll_lock = 0;
        // Back to the usual Mod1 and Mod4, so that a map without Alt or Super keys, or a missing
        // reply, does not leave masks from an earlier map.
        alt_mask = XCB_MOD_MASK_1;
        meta_mask = XCB_MOD_MASK_4;
        xcb_get_modifier_mapping_reply_t *reply =
            xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
        if (reply) {
            const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply);
            const int per_modifier = reply->keycodes_per_modifier;
            bool alt_found = false, meta_found = false;
            // The reply is a table of eight rows (Shift, Lock, Control, Mod1 to Mod5), and a row's
            // number is its bit in the mask. Row 4 is Mod2, mask 0x10; with 4 codes per modifier
            // it starts at codes[16].
            for (int modifier = 0; modifier < 8; ++modifier) {
                const auto mask = uint16_t(1u << modifier);
                for (int i = 0; i < per_modifier; ++i) {
                    const xcb_keycode_t code = codes[modifier * per_modifier + i];
                    // Zero fills the unused places of a row.
                    if (code == 0)
                        continue;
                    // The symbol may sit on a shifted level of the key, so the first four columns
                    // are searched.
                    for (int column = 0; column < 4; ++column) {
                        const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, code, column);
                        if (sym == XK_NUM_LOCK)
                            num_lock = mask;
                        else if (sym == XK_SCROLL_LOCK)
                            scroll_lock = mask;
                        else if ((sym == XK_ALT_L || sym == XK_ALT_R) && !alt_found) {
                            // The first modifier found wins, so Alt or Super appearing again under
                            // a later modifier does not move the mask.
                            alt_mask = mask;
                            alt_found = true;
                        } else if ((sym == XK_SUPER_L || sym == XK_SUPER_R) && !meta_found) {
                            meta_mask = mask;
                            meta_found = true;
                        }
                    }
                }
            }
            std::free(reply);
        }
        lock_masks = uint16_t(XCB_MOD_MASK_LOCK | num_lock | scroll_lock);
        lock_states.clear();
        // With Num Lock on 0x10 and no Scroll Lock key, the eight passes yield 0x00, 0x10, 0x02
        // and 0x12. A lock without a key contributes 0 and only repeats states, which the search
        // below drops.
        for (const uint16_t caps : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK)})
            for (const uint16_t num : {uint16_t(0), num_lock})
                for (const uint16_t scroll : {uint16_t(0), scroll_lock}) {
                    const auto state = uint16_t(caps | num | scroll);
                    if (std::find(lock_states.begin(), lock_states.end(), state) == lock_states.end())
                        lock_states.push_back(state);
                }
    }

    // Grabs one registration for every lock state; all or nothing. Returns
    // the failure text, empty on success.
    QString grab(Registration &r)
    {
        // Computed at each grab because the Alt and Super masks depend on the map: Ctrl+Alt with
        // Alt on Mod1 is 0x04 | 0x08 = 0x0c.
        r.modifiers = uint16_t((r.ctrl ? XCB_MOD_MASK_CONTROL : 0) | (r.alt ? alt_mask : 0) |
                               (r.meta ? meta_mask : 0) | (r.shift ? XCB_MOD_MASK_SHIFT : 0));
        r.keys.clear();
        // A symbol can sit on more than one key, and each of them is grabbed. The list ends with
        // XCB_NO_SYMBOL, is null when no key has the symbol, and belongs to the caller.
        if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, r.keysym)) {
            for (int i = 0; codes[i] != XCB_NO_SYMBOL; ++i)
                r.keys.push_back(codes[i]);
            std::free(codes);
        }
        if (r.keys.empty())
            return QStringLiteral("전역 단축키에서 지원하지 않는 키입니다: ") +
                   QString(r.text).section(QLatin1Char('+'), -1);

        // X compares the modifiers of a grab exactly, so a grab for 0x0c alone would miss the key
        // while Num Lock is on. One key code with four lock states makes four requests. They are
        // all sent before the first answer is awaited, which saves a round trip for each.
        std::vector<xcb_void_cookie_t> cookies;
        for (const xcb_keycode_t key : r.keys)
            for (const uint16_t locks : lock_states)
                cookies.push_back(xcb_grab_key_checked(connection, 0, root, uint16_t(r.modifiers | locks),
                                                       key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        int error_code = 0;
        // The loop goes on after a failure so that each answer is collected and each error freed;
        // the first code is the one reported.
        for (const xcb_void_cookie_t cookie : cookies) {
            if (xcb_generic_error_t *x_error = xcb_request_check(connection, cookie)) {
                if (error_code == 0)
                    error_code = x_error->error_code;
                std::free(x_error);
            }
        }
        if (error_code != 0) {
            // Some of the requests may have succeeded; releasing the whole set leaves no
            // combination half grabbed.
            ungrab(r);
            // BadAccess (10): another program holds the combination.
            return QStringLiteral("다른 앱과 충돌하거나 등록할 수 없습니다. (오류 ") +
                   QString::number(error_code) + QLatin1Char(')');
        }
        r.grabbed = true;
        return {};
    }

    // Releases only this client's grabs; another program's stay.
    void ungrab(Registration &r)
    {
        // Must run with the key codes, modifiers and lock states used by grab(); changing any of
        // them first would leave grabs behind on the server.
        for (const xcb_keycode_t key : r.keys)
            for (const uint16_t locks : lock_states)
                xcb_ungrab_key(connection, key, root, uint16_t(r.modifiers | locks));
        r.grabbed = false;
    }

    void ungrab_all()
    {
        for (Registration &r : registrations)
            if (r.grabbed)
                ungrab(r);
        // xcb buffers requests, so without the flush the keys could stay grabbed until something
        // else is sent.
        xcb_flush(connection);
    }

    // The keyboard or modifier map changed: the same keys, grabbed anew.
    void regrab()
    {
        // Released before the maps are read again, since ungrab() still needs the old codes and
        // lock states.
        ungrab_all();
        // The table caches the old keyboard map; a new one must exist before read_modifier_map()
        // and grab() look symbols up.
        xcb_key_symbols_free(symbols);
        symbols = xcb_key_symbols_alloc(connection);
        read_modifier_map();
        for (Registration &r : registrations) {
            const QString failure = grab(r);
            if (!failure.isEmpty())
                qCWarning(lc_hotkeys)
                    << "after a keyboard map change," << r.action << "is not grabbed:" << failure;
        }
        xcb_flush(connection);
    }

    void handle(xcb_generic_event_t *event)
    {
        // The top bit only marks events sent by another client and is not part of the type.
        const uint8_t type = event->response_type & 0x7f;
        // XKB events share one code that the server assigns at run time, so it cannot be a case
        // label below.
        if (xkb_event_base != 0 && type == xkb_event_base) {
            // The second byte of every XKB event tells its kind.
            const uint8_t kind = reinterpret_cast<const xcb_xkb_map_notify_event_t *>(event)->xkbType;
            if (kind == XCB_XKB_MAP_NOTIFY || kind == XCB_XKB_NEW_KEYBOARD_NOTIFY)
                regrab();
            return;
        }
        switch (type) {
        case XCB_KEY_PRESS: {
            const auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
            // Ctrl+Alt pressed with Num Lock on arrives as 0x1c; without the lock bits 0x12 it is
            // 0x0c, the value grab() stored. The 0xff drops the mouse button and keyboard group
            // bits above the modifiers.
            const auto modifiers = uint16_t(press->state & ~lock_masks & 0xff);
            for (size_t i = 0; i < registrations.size(); ++i) {
                const Registration &r = registrations[i];
                if (r.grabbed && r.modifiers == modifiers &&
                    std::find(r.keys.begin(), r.keys.end(), press->detail) != r.keys.end()) {
                    // Nothing fires yet. A repeated press of a held key only stores the same pair
                    // again.
                    pressed = std::make_pair(press->detail, i);
                    break;
                }
            }
            break;
        }
        case XCB_KEY_RELEASE: {
            const auto *release = reinterpret_cast<xcb_key_release_event_t *>(event);
            // Only the key code is compared, so the action still fires when Ctrl or Alt is let go
            // before the key.
            if (!pressed || pressed->first != release->detail)
                break;
            const size_t index = pressed->second;
            // Reset before the callback, which may register anew and so empty the list this index
            // points into.
            pressed.reset();
            if (index < registrations.size() && callback) {
                // A copy: the callback may register the shortcuts again.
                const QString action = registrations[index].action;
                callback(action);
            }
            break;
        }
        case XCB_MAPPING_NOTIFY:
            // A pointer mapping concerns mouse buttons only and leaves key codes as they are.
            if (reinterpret_cast<xcb_mapping_notify_event_t *>(event)->request != XCB_MAPPING_POINTER)
                regrab();
            break;
        default:
            break;
        }
    }

    // Every event that has arrived, including those xcb already read while
    // waiting for a reply.
    void drain()
    {
        if (!connection)
            return;
        // Polling does not block. If handling an event triggers regrab(), events read while it
        // waits for replies are picked up by the later passes.
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            handle(event);
            std::free(event);
        }
    }
};

X11GlobalHotkeyBackend::X11GlobalHotkeyBackend() : _state(std::make_unique<State>())
{
    int screen_number = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screen_number);
    // xcb_connect() returns an object even when it fails, and that object must still be released.
    // State's connection stays null, which makes available() false.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        _state->error = QStringLiteral("X11 디스플레이에 연결할 수 없어 전역 단축키를 사용할 수 없습니다.");
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Moves to the screen named by the display setting, stopping if the list runs out.
    for (int i = 0; i < screen_number && it.rem; ++i)
        xcb_screen_next(&it);
    _state->connection = connection;
    _state->root = it.data->root;
    // Needed before read_modifier_map(), which translates key codes through it.
    _state->symbols = xcb_key_symbols_alloc(connection);

    // Held keys repeat as presses only, so a combination held down fires once.
    xcb_xkb_use_extension_reply_t *xkb = xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
    // The server must accept this request before it serves the other XKB requests below.
    if (xkb && xkb->supported) {
        const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_xkb_id);
        if (extension && extension->present) {
            // From here on handle() takes map changes from XKB events.
            _state->xkb_event_base = extension->first_event;
            const uint16_t events = XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY;
            const uint16_t parts = XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
            xcb_xkb_select_events(connection, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, parts, parts,
                                  nullptr);
        }
        // By default a held key repeats as release and press pairs, and each release would fire
        // the action. The reply is awaited but its content is not used, so it is freed at once.
        std::free(xcb_xkb_per_client_flags_reply(
            connection,
            xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD,
                                     XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                     XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
            nullptr));
    }
    std::free(xkb);
    // Has to precede the first grab: with lock_states still empty, grab() would send no request
    // and yet report success.
    _state->read_modifier_map();

    _state->notifier =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
    QObject::connect(_state->notifier.get(), &QSocketNotifier::activated, _state->notifier.get(),
                     [state = _state.get()] { state->drain(); });
}

X11GlobalHotkeyBackend::~X11GlobalHotkeyBackend()
{
    // Releases the grabs while the connection is open; State's destructor then closes it.
    clear();
}

bool X11GlobalHotkeyBackend::available() const
{
    return _state->available();
}

QString X11GlobalHotkeyBackend::error() const
{
    return _state->error;
}

void X11GlobalHotkeyBackend::set_callback(Callback callback)
{
    _state->callback = std::move(callback);
}

HotkeyFailures X11GlobalHotkeyBackend::register_shortcuts(const ShortcutMap &shortcuts)
{
    // Comes first so that combinations missing from the new map do not stay grabbed.
    clear();
    if (!available())
        return unavailable_hotkey_failures(shortcuts, _state->error);
    const HotkeyFailures failures =
        register_each(shortcuts, [this](const QString &action, const QString &text) {
            const HotkeyParts parts = split_hotkey(text);
            Registration r;
            r.action = action;
            r.text = normalize_sequence(text);
            r.keysym = key_symbols().value(parts.key);
            r.ctrl = parts.ctrl;
            r.alt = parts.alt;
            r.meta = parts.meta;
            r.shift = parts.shift;
            const QString failure = _state->grab(r);
            // Only a successful grab is kept, so a combination refused here is not tried again on
            // a map change, only by another registration.
            if (failure.isEmpty())
                _state->registrations.push_back(std::move(r));
            return failure;
        });
    // Sends the releases that a failed grab may have left in xcb's buffer.
    xcb_flush(_state->connection);
    // Events read while waiting for the grabs' answers are handled from the loop.
    QTimer::singleShot(0, _state->notifier.get(), [state = _state.get()] { state->drain(); });
    return failures;
}

void X11GlobalHotkeyBackend::clear()
{
    if (!available())
        return;
    _state->ungrab_all();
    _state->registrations.clear();
    // The stored index refers to the list just emptied; kept, it could fire a wrong action after
    // the next registration.
    _state->pressed.reset();
}

} // namespace tkl
