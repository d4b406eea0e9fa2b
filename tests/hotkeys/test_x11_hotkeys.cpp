// The X11 global hotkey back end on a real X server, driven by xdotool while
// a window of another process has the keyboard.

#include "hotkeys/x11_global_hotkey_backend.h"
#include "support/commands.h"
#include "support/strings.h"
#include "support/test_env.h"
#include "support/x_clients.h"
#include "support/x_user.h"

using tkl::ShortcutMap;
using tkl::X11GlobalHotkeyBackend;
using tkl::test::ClientWindows;
using tkl::test::u8;
using tkl::test::xdotool;

namespace
{

// The keyboard map belongs to the X server, not to this process, so a change outlives the test
// that made it and has to be undone by the caller.
void xmodmap(const QString &expression)
{
    tkl::test::require_success(u8("xmodmap"), {u8("-e"), expression});
}

const ShortcutMap SHORTCUTS{{u8("capture_area"), u8("Ctrl+Alt+1")},
                            {u8("capture_full"), u8("Ctrl+Alt+2")},
                            {u8("stop_recording"), u8("Ctrl+Alt+Q")}};

// What the back end reported, in order.
struct Fired {
    // Collects the action names in firing order. The callback keeps a pointer to this object, so a
    // Fired has to outlive the back end that calls it; the tests declare it first for that reason.
    QStringList actions;
    X11GlobalHotkeyBackend::Callback callback()
    {
        return [this](const QString &action) { actions << action; };
    }
    // Presses `keys` with xdotool and waits until one more action fired.
    bool press(const QString &keys)
    {
        // The count is taken before the key is sent, so an action that fires early is still seen
        // as new. The result says that something fired, not what: callers compare the actions
        // themselves.
        const qsizetype before = actions.size();
        xdotool({u8("key"), keys});
        return QTest::qWaitFor([&] { return actions.size() > before; }, 10000);
    }
};

// Whether the X server's Num Lock indicator is on (from xset).
bool num_lock_on()
{
    const QByteArray out = tkl::test::run_command(u8("xset"), {u8("q")}).out;
    // xset pads its columns with runs of spaces; simplified() shrinks them to one, so the search
    // text matches.
    return out.simplified().contains("Num Lock: on");
}

} // namespace

class TestX11Hotkeys : public QObject
{
    Q_OBJECT

    std::unique_ptr<ClientWindows> _other;

private slots:
    void initTestCase()
    {
        // Another program's window has the keyboard in every test.
        _other = std::make_unique<ClientWindows>(QStringList{u8("--net-name"), u8("다른 앱")});
        // With --sync xdotool returns after the focus has really moved, so the first key press
        // cannot go to the wrong window.
        xdotool({u8("windowfocus"), u8("--sync"), QString::number(_other->id())});
    }

    void cleanupTestCase() { _other.reset(); }

    void a_combination_fires_while_another_program_has_the_keyboard()
    {
        Fired fired;
        X11GlobalHotkeyBackend backend;
        backend.set_callback(fired.callback());
        QVERIFY(backend.available());
        // The returned map holds the failures by action, so an empty one means that the three
        // shortcuts were registered.
        QCOMPARE(backend.register_shortcuts(SHORTCUTS), ShortcutMap());
        QVERIFY(fired.press(u8("ctrl+alt+2")));
        QVERIFY(fired.press(u8("ctrl+alt+q")));
        QCOMPARE(fired.actions, (QStringList{u8("capture_full"), u8("stop_recording")}));
        // Other modifiers make another combination.
        xdotool({u8("key"), u8("ctrl+alt+shift+2"), u8("ctrl+2")});
        // This press also serves as a fence for the two wrong combinations sent before it. Had one
        // of them fired, its action would stand ahead of this one and the count would be above 3,
        // so no fixed wait is needed.
        QVERIFY(fired.press(u8("ctrl+alt+1")));
        QCOMPARE(fired.actions.last(), u8("capture_area"));
        QCOMPARE(fired.actions.size(), 3);
    }

    void lock_modifiers_do_not_matter_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::newRow("Num Lock") << u8("Num_Lock");
        QTest::newRow("Caps Lock") << u8("Caps_Lock");
    }

    // X matches a key grab against the exact modifier state, and Num Lock and Caps Lock are part
    // of that state. A grab for Control and Alt alone would miss the press while a lock is on.
    void lock_modifiers_do_not_matter()
    {
        QFETCH(QString, lock);
        Fired fired;
        X11GlobalHotkeyBackend backend;
        backend.set_callback(fired.callback());
        backend.register_shortcuts(SHORTCUTS);
        xdotool({u8("key"), lock});
        // A second press switches the lock off again. The guard also runs when a check fails and
        // returns early; otherwise the lock would stay on in the server for the following tests.
        const auto unlock = qScopeGuard([&] { xdotool({u8("key"), lock}); });
        if (lock == u8("Num_Lock"))
            QVERIFY(num_lock_on());
        QVERIFY(fired.press(u8("ctrl+alt+2")));
        QCOMPARE(fired.actions, QStringList{u8("capture_full")});
    }

    void a_held_combination_fires_once_when_released()
    {
        Fired fired;
        X11GlobalHotkeyBackend backend;
        backend.set_callback(fired.callback());
        backend.register_shortcuts(SHORTCUTS);
        // The key goes down without coming up, so the server starts to repeat it during the wait.
        // Neither the press nor the repeats may fire.
        xdotool({u8("keydown"), u8("ctrl+alt+2")});
        QTest::qWait(1500); // longer than the server's repeat delay
        QVERIFY(fired.actions.isEmpty());
        // Letting go of "2" is enough to fire, with Control and Alt still down. The short wait
        // after their release gives a wrong second firing time to show up.
        xdotool({u8("keyup"), u8("2")});
        QVERIFY(QTest::qWaitFor([&] { return !fired.actions.isEmpty(); }, 10000));
        xdotool({u8("keyup"), u8("ctrl+alt")});
        QTest::qWait(300);
        QCOMPARE(fired.actions, QStringList{u8("capture_full")});
    }

    void a_combination_held_by_another_program_conflicts_alone()
    {
        // Control (4) + Mod1 (8) on the key of "2" (keysym 0x32).
        ClientWindows holder({u8("--grab"), u8("32"), u8("12"), u8("--count"), u8("0")});
        QVERIFY(!holder.grab_failed());
        Fired fired;
        X11GlobalHotkeyBackend backend;
        backend.set_callback(fired.callback());
        const ShortcutMap failures = backend.register_shortcuts(SHORTCUTS);
        // The server refuses a second grab of the same key and modifiers with BadAccess, which is
        // X error 10, the number in this message. The other two shortcuts have to be registered
        // all the same.
        QCOMPARE(failures, (ShortcutMap{{u8("capture_full"),
                                         u8("다른 앱과 충돌하거나 등록할 수 없습니다. (오류 10)")}}));
        QVERIFY(fired.press(u8("ctrl+alt+1")));
        QVERIFY(fired.press(u8("ctrl+alt+q")));
        QCOMPARE(fired.actions, (QStringList{u8("capture_area"), u8("stop_recording")}));
    }

    void keys_it_cannot_register_are_reported()
    {
        Fired fired;
        X11GlobalHotkeyBackend backend;
        backend.set_callback(fired.callback());
        // One unsupported key, one empty text and one plain function key: the first two are
        // reported with their own reasons, and neither stops F5 from being registered.
        const ShortcutMap failures = backend.register_shortcuts({{u8("capture_area"), u8("Ctrl+Return")},
                                                                 {u8("capture_full"), u8("")},
                                                                 {u8("record_full"), u8("F5")}});
        QCOMPARE(failures,
                 (ShortcutMap{{u8("capture_area"), u8("전역 단축키에서 지원하지 않는 키입니다: Return")},
                              {u8("capture_full"), u8("빈 단축키입니다.")}}));
        QVERIFY(fired.press(u8("F5")));
        QCOMPARE(fired.actions, QStringList{u8("record_full")});
    }

    void grabs_are_released_on_change_and_at_exit()
    {
        Fired fired;
        {
            X11GlobalHotkeyBackend backend;
            backend.set_callback(fired.callback());
            backend.register_shortcuts(SHORTCUTS);
            // Registering anew keeps only the new map.
            backend.register_shortcuts({{u8("record_full"), u8("Ctrl+Alt+5")}});
            // Another client asks for Control + Alt + "2", which the first map held. The server
            // grants it only if the back end has let go of that grab.
            ClientWindows after_change({u8("--grab"), u8("32"), u8("12"), u8("--count"), u8("0")});
            QVERIFY(!after_change.grab_failed());
            QVERIFY(fired.press(u8("ctrl+alt+5")));
            backend.clear();
            // 35 is the keysym of "5" (0x35), the key of the second map, which clear() has to give
            // back.
            ClientWindows after_clear({u8("--grab"), u8("35"), u8("12"), u8("--count"), u8("0")});
            QVERIFY(!after_clear.grab_failed());
            backend.register_shortcuts({{u8("record_full"), u8("Ctrl+Alt+5")}});
        }
        ClientWindows after_exit({u8("--grab"), u8("35"), u8("12"), u8("--count"), u8("0")});
        QVERIFY(!after_exit.grab_failed());
        QCOMPARE(fired.actions, QStringList{u8("record_full")});
    }

    void a_new_keyboard_map_is_grabbed_again()
    {
        Fired fired;
        X11GlobalHotkeyBackend backend;
        backend.set_callback(fired.callback());
        backend.register_shortcuts(SHORTCUTS);
        // "2" moves from its key to a spare one (keycode 200); xdotool then
        // presses the new key.
        xmodmap(u8("keycode 11 = at"));
        xmodmap(u8("keycode 200 = 2"));
        // Undoes the two changes in reverse order: the spare key is emptied, then keycode 11 gets
        // "2" back, with "at" as its shifted symbol. This happens on a failed check too.
        const auto restore = qScopeGuard([] {
            xmodmap(u8("keycode 200 ="));
            xmodmap(u8("keycode 11 = 2 at"));
        });
        // The back end reads the change from the event loop: press until it fires.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // A press sent before the back end has taken new grabs is lost, so a single long
                // wait could fail. Each round presses again and waits half a second, for up to 15
                // seconds.
                xdotool({u8("key"), u8("ctrl+alt+2")});
                return QTest::qWaitFor([&] { return !fired.actions.isEmpty(); }, 500);
            },
            15000));
        // Repeated presses may have fired more than once, so the first action is checked and not
        // the length of the list.
        QCOMPARE(fired.actions.first(), u8("capture_full"));
    }
};

TKL_TEST_MAIN_X11(TestX11Hotkeys, tkl::test::XDisplayOptions{})
#include "test_x11_hotkeys.moc"
