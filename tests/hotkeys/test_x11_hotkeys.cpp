// The X11 global hotkey back end on a real X server, driven by xdotool while
// a window of another process has the keyboard.

#include "hotkeys/x11_global_hotkey_backend.h"
#include "support/commands.h"
#include "support/test_env.h"
#include "support/x_clients.h"

using tkl::ShortcutMap;
using tkl::X11GlobalHotkeyBackend;
using tkl::test::ClientWindows;

namespace
{

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

void xdotool(const QStringList &args)
{
    tkl::test::require_success(S("xdotool"), args);
}

void xmodmap(const QString &expression)
{
    tkl::test::require_success(S("xmodmap"), {S("-e"), expression});
}

const ShortcutMap SHORTCUTS{{S("capture_area"), S("Ctrl+Alt+1")},
                            {S("capture_full"), S("Ctrl+Alt+2")},
                            {S("stop_recording"), S("Ctrl+Alt+Q")}};

// What the back end reported, in order.
struct Fired {
    QStringList actions;
    X11GlobalHotkeyBackend::Callback callback()
    {
        return [this](const QString &action) { actions << action; };
    }
    // Presses `keys` with xdotool and waits until one more action fired.
    bool press(const QString &keys)
    {
        const qsizetype before = actions.size();
        xdotool({S("key"), keys});
        return QTest::qWaitFor([&] { return actions.size() > before; }, 10000);
    }
};

// Whether the X server's Num Lock indicator is on (from xset).
bool num_lock_on()
{
    const QByteArray out = tkl::test::run_command(S("xset"), {S("q")}).out;
    return out.simplified().contains("Num Lock: on");
}

} // namespace

class TestX11Hotkeys : public QObject
{
    Q_OBJECT

    std::unique_ptr<ClientWindows> other_;

private slots:
    void initTestCase()
    {
        // Another program's window has the keyboard in every test.
        other_ = std::make_unique<ClientWindows>(QStringList{S("--net-name"), S("다른 앱")});
        xdotool({S("windowfocus"), S("--sync"), QString::number(other_->id())});
    }

    void cleanupTestCase() { other_.reset(); }

    void a_combination_fires_while_another_program_has_the_keyboard()
    {
        Fired fired;
        X11GlobalHotkeyBackend backend;
        backend.set_callback(fired.callback());
        QVERIFY(backend.available());
        QCOMPARE(backend.register_shortcuts(SHORTCUTS), ShortcutMap());
        QVERIFY(fired.press(S("ctrl+alt+2")));
        QVERIFY(fired.press(S("ctrl+alt+q")));
        QCOMPARE(fired.actions, (QStringList{S("capture_full"), S("stop_recording")}));
        // Other modifiers make another combination.
        xdotool({S("key"), S("ctrl+alt+shift+2"), S("ctrl+2")});
        QVERIFY(fired.press(S("ctrl+alt+1")));
        QCOMPARE(fired.actions.last(), S("capture_area"));
        QCOMPARE(fired.actions.size(), 3);
    }

    void lock_modifiers_do_not_matter_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::newRow("Num Lock") << S("Num_Lock");
        QTest::newRow("Caps Lock") << S("Caps_Lock");
    }

    void lock_modifiers_do_not_matter()
    {
        QFETCH(QString, lock);
        Fired fired;
        X11GlobalHotkeyBackend backend;
        backend.set_callback(fired.callback());
        backend.register_shortcuts(SHORTCUTS);
        xdotool({S("key"), lock});
        const auto unlock = qScopeGuard([&] { xdotool({S("key"), lock}); });
        if (lock == S("Num_Lock"))
            QVERIFY(num_lock_on());
        QVERIFY(fired.press(S("ctrl+alt+2")));
        QCOMPARE(fired.actions, QStringList{S("capture_full")});
    }

    void a_held_combination_fires_once_when_released()
    {
        Fired fired;
        X11GlobalHotkeyBackend backend;
        backend.set_callback(fired.callback());
        backend.register_shortcuts(SHORTCUTS);
        xdotool({S("keydown"), S("ctrl+alt+2")});
        QTest::qWait(1500); // longer than the server's repeat delay
        QVERIFY(fired.actions.isEmpty());
        xdotool({S("keyup"), S("2")});
        QVERIFY(QTest::qWaitFor([&] { return !fired.actions.isEmpty(); }, 10000));
        xdotool({S("keyup"), S("ctrl+alt")});
        QTest::qWait(300);
        QCOMPARE(fired.actions, QStringList{S("capture_full")});
    }

    void a_combination_held_by_another_program_conflicts_alone()
    {
        // Control (4) + Mod1 (8) on the key of "2" (keysym 0x32).
        ClientWindows holder({S("--grab"), S("32"), S("12"), S("--count"), S("0")});
        QVERIFY(!holder.grab_failed());
        Fired fired;
        X11GlobalHotkeyBackend backend;
        backend.set_callback(fired.callback());
        const ShortcutMap failures = backend.register_shortcuts(SHORTCUTS);
        QCOMPARE(failures,
                 (ShortcutMap{{S("capture_full"), S("다른 앱과 충돌하거나 등록할 수 없습니다. (오류 10)")}}));
        QVERIFY(fired.press(S("ctrl+alt+1")));
        QVERIFY(fired.press(S("ctrl+alt+q")));
        QCOMPARE(fired.actions, (QStringList{S("capture_area"), S("stop_recording")}));
    }

    void keys_it_cannot_register_are_reported()
    {
        Fired fired;
        X11GlobalHotkeyBackend backend;
        backend.set_callback(fired.callback());
        const ShortcutMap failures = backend.register_shortcuts(
            {{S("capture_area"), S("Ctrl+Return")}, {S("capture_full"), S("")}, {S("record_full"), S("F5")}});
        QCOMPARE(failures,
                 (ShortcutMap{{S("capture_area"), S("전역 단축키에서 지원하지 않는 키입니다: Return")},
                              {S("capture_full"), S("빈 단축키입니다.")}}));
        QVERIFY(fired.press(S("F5")));
        QCOMPARE(fired.actions, QStringList{S("record_full")});
    }

    void grabs_are_released_on_change_and_at_exit()
    {
        Fired fired;
        {
            X11GlobalHotkeyBackend backend;
            backend.set_callback(fired.callback());
            backend.register_shortcuts(SHORTCUTS);
            // Registering anew keeps only the new map.
            backend.register_shortcuts({{S("record_full"), S("Ctrl+Alt+5")}});
            ClientWindows after_change({S("--grab"), S("32"), S("12"), S("--count"), S("0")});
            QVERIFY(!after_change.grab_failed());
            QVERIFY(fired.press(S("ctrl+alt+5")));
            backend.clear();
            ClientWindows after_clear({S("--grab"), S("35"), S("12"), S("--count"), S("0")});
            QVERIFY(!after_clear.grab_failed());
            backend.register_shortcuts({{S("record_full"), S("Ctrl+Alt+5")}});
        }
        ClientWindows after_exit({S("--grab"), S("35"), S("12"), S("--count"), S("0")});
        QVERIFY(!after_exit.grab_failed());
        QCOMPARE(fired.actions, QStringList{S("record_full")});
    }

    void a_new_keyboard_map_is_grabbed_again()
    {
        Fired fired;
        X11GlobalHotkeyBackend backend;
        backend.set_callback(fired.callback());
        backend.register_shortcuts(SHORTCUTS);
        // "2" moves from its key to a spare one (keycode 200); xdotool then
        // presses the new key.
        xmodmap(S("keycode 11 = at"));
        xmodmap(S("keycode 200 = 2"));
        const auto restore = qScopeGuard([] {
            xmodmap(S("keycode 200 ="));
            xmodmap(S("keycode 11 = 2 at"));
        });
        // The back end reads the change from the event loop: press until it fires.
        QVERIFY(QTest::qWaitFor(
            [&] {
                xdotool({S("key"), S("ctrl+alt+2")});
                return QTest::qWaitFor([&] { return !fired.actions.isEmpty(); }, 500);
            },
            15000));
        QCOMPARE(fired.actions.first(), S("capture_full"));
    }
};

TKL_TEST_MAIN_X11(TestX11Hotkeys, tkl::test::XDisplayOptions{})
#include "test_x11_hotkeys.moc"
