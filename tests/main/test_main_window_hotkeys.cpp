// The main window's recording clock text, its hotkey dispatch table and the
// registration of the live shortcuts (the local fallback on this system).
#include "hotkeys/global_hotkey_manager.h"
#include "main/main_window.h"

#include "support/test_env.h"
#include "support/test_platform.h"

#include <QKeySequence>
#include <QShortcut>

using namespace tkl;

namespace
{

using Kind = HotkeyEffect::Kind;

// The three flags are, in order: a recording runs, a selector is open, the recording overlay
// exists.
const HotkeyState IDLE{false, false, false};
const HotkeyState SELECTOR_OPEN{false, true, false};
const HotkeyState RECORDING{true, false, true};
const HotkeyState RECORDING_WITH_SELECTOR{true, true, true};
// Tells apart the actions that need just a recording (pause, stop) from those that also need the
// overlay (tools, undo, clear).
const HotkeyState RECORDING_WITHOUT_OVERLAY{true, false, false};

} // namespace

class TestMainWindowHotkeys : public QObject
{
    Q_OBJECT
private slots:
    // Minutes are padded to two digits and do not roll over into hours: 5999 s is 99 * 60 + 59 and
    // gives 99:59, and one second more gives 100:00.
    void clock_text_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << 0 << QStringLiteral("● REC 00:00");
        QTest::newRow("59 s") << 59 << QStringLiteral("● REC 00:59");
        QTest::newRow("60 s") << 60 << QStringLiteral("● REC 01:00");
        QTest::newRow("61 s") << 61 << QStringLiteral("● REC 01:01");
        QTest::newRow("99:59") << 5999 << QStringLiteral("● REC 99:59");
        QTest::newRow("6000 s") << 6000 << QStringLiteral("● REC 100:00");
    }
    void clock_text()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(rec_label_text(seconds), text);
    }

    void base_actions_run_their_command_only_when_idle_without_selector_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("command"); // index into the table below
        // The order has to match the `commands` table in the test below, since a row carries just
        // its index: record_area is row 3 and is checked against commands[3].
        const QStringList actions = {QStringLiteral("capture_area"),   QStringLiteral("capture_full"),
                                     QStringLiteral("capture_window"), QStringLiteral("record_area"),
                                     QStringLiteral("record_full"),    QStringLiteral("record_window")};
        for (int i = 0; i < actions.size(); ++i)
            QTest::newRow(qPrintable(actions[i])) << actions[i] << i;
    }
    void base_actions_run_their_command_only_when_idle_without_selector()
    {
        QFETCH(QString, action);
        QFETCH(int, command);
        void (MainWindow::*const commands[])() = {&MainWindow::capture_area,   &MainWindow::capture_full,
                                                  &MainWindow::capture_window, &MainWindow::record_area,
                                                  &MainWindow::record_full,    &MainWindow::record_window};
        const HotkeyEffect idle = resolve_hotkey(action, IDLE);
        QCOMPARE(idle.kind, Kind::command);
        QVERIFY(idle.command == commands[command]);
        // The same action that runs a command when idle is dropped as soon as a selector is open
        // or a recording runs.
        for (const HotkeyState &state : {SELECTOR_OPEN, RECORDING, RECORDING_WITH_SELECTOR})
            QCOMPARE(resolve_hotkey(action, state).kind, Kind::ignored);
    }

    // Walks through the actions that belong to a recording, in two groups: those that draw on the
    // overlay, and the pause and stop controls, which do without it.
    void recording_actions_need_a_recording_and_tools_an_overlay()
    {
        struct Row {
            const char *action;
            Kind kind;
            const char *tool;
        };
        // For the tools the expected name is the action without its "tool_" prefix; undo and clear
        // carry no tool.
        const Row rows[] = {
            {"tool_select", Kind::tool, "select"},
            {"tool_pen", Kind::tool, "pen"},
            {"tool_highlighter", Kind::tool, "highlighter"},
            {"tool_arrow", Kind::tool, "arrow"},
            {"tool_rect", Kind::tool, "rect"},
            {"tool_ellipse", Kind::tool, "ellipse"},
            {"tool_eraser", Kind::tool, "eraser"},
            {"annotation_undo", Kind::undo, ""},
            {"annotation_clear", Kind::clear, ""},
        };
        for (const Row &row : rows) {
            const QString action = QString::fromLatin1(row.action);
            const HotkeyEffect effect = resolve_hotkey(action, RECORDING);
            // The rows share one test function, so the action's name is given as the message to
            // show which row failed.
            QVERIFY2(effect.kind == row.kind, row.action);
            // A null and an empty QString compare equal, so an effect whose tool was not set
            // matches the "" of undo and clear.
            QCOMPARE(effect.tool, QString::fromLatin1(row.tool));
            // A selector does not hold these back.
            QVERIFY2(resolve_hotkey(action, RECORDING_WITH_SELECTOR).kind == row.kind, row.action);
            for (const HotkeyState &state : {IDLE, SELECTOR_OPEN, RECORDING_WITHOUT_OVERLAY})
                QVERIFY2(resolve_hotkey(action, state).kind == Kind::ignored, row.action);
        }
        // Pause and stop act during any recording, even without an overlay or
        // with a selector open, and never when idle.
        const std::pair<const char *, void (MainWindow::*)()> controls[] = {
            {"pause_recording", &MainWindow::pause_resume}, {"stop_recording", &MainWindow::stop_recording}};
        for (const auto &[name, command] : controls) {
            const QString action = QString::fromLatin1(name);
            for (const HotkeyState &state : {RECORDING, RECORDING_WITH_SELECTOR, RECORDING_WITHOUT_OVERLAY}) {
                const HotkeyEffect effect = resolve_hotkey(action, state);
                QCOMPARE(effect.kind, Kind::command);
                QVERIFY(effect.command == command);
            }
            QCOMPARE(resolve_hotkey(action, IDLE).kind, Kind::ignored);
            QCOMPARE(resolve_hotkey(action, SELECTOR_OPEN).kind, Kind::ignored);
        }
        // Unknown and empty action names are ignored like any other action that does not apply,
        // whatever the state.
        QCOMPARE(resolve_hotkey(QStringLiteral("no_such_action"), RECORDING).kind, Kind::ignored);
        QCOMPARE(resolve_hotkey(QString(), IDLE).kind, Kind::ignored);
    }

    // live_shortcut_map takes the configured keys, whether a recording runs, and whether undo and
    // clear are wanted. The three calls go through idle, recording with a drawing tool, and
    // recording with the select tool.
    void live_map_follows_the_recording_state_and_the_settings()
    {
        // Just two actions are configured; the rest have to come from the defaults, as record_full
        // does below with Ctrl+Alt+5.
        ShortcutMap configured;
        configured.set(QStringLiteral("capture_full"), QStringLiteral("Ctrl+Shift+F9"));
        configured.set(QStringLiteral("tool_pen"), QStringLiteral("Ctrl+Shift+F10"));
        const ShortcutMap idle = live_shortcut_map(configured, false, false);
        // The configured tool_pen is missing here: a key set by the user does not bring a
        // recording action into the idle map. The comparison covers the order as well.
        QCOMPARE(idle.actions(), QStringList({"capture_area", "capture_full", "capture_window", "record_area",
                                              "record_full", "record_window"}));
        QCOMPARE(idle.value(QStringLiteral("capture_full")), QStringLiteral("Ctrl+Shift+F9"));
        QCOMPARE(idle.value(QStringLiteral("record_full")), QStringLiteral("Ctrl+Alt+5"));

        const ShortcutMap recording = live_shortcut_map(configured, true, true);
        // The capture and record actions stay in the map during a recording; it is resolve_hotkey
        // that ignores them then.
        QCOMPARE(recording.actions(), default_shortcuts().actions());
        QCOMPARE(recording.value(QStringLiteral("tool_pen")), QStringLiteral("Ctrl+Shift+F10"));
        QCOMPARE(recording.value(QStringLiteral("stop_recording")), QStringLiteral("Ctrl+Alt+Q"));

        // With the select tool, undo and clear leave their keys (Ctrl+Z) to
        // the program under the recording; the tool keys stay.
        const ShortcutMap selecting = live_shortcut_map(configured, true, false);
        // Built by taking two actions out of the full list, so the order of those that remain is
        // checked too.
        QStringList expected = default_shortcuts().actions();
        expected.removeAll(QStringLiteral("annotation_undo"));
        expected.removeAll(QStringLiteral("annotation_clear"));
        QCOMPARE(selecting.actions(), expected);
    }

    void without_the_global_backend_the_live_map_becomes_application_shortcuts()
    {
        // The switch to the recording's shortcuts is in the recording test.
        MainWindow window(tkl::test::platform_bundle());
        const MainWindowView view = window.view();
        // A precondition for the rest: the keys are looked for as QShortcut objects, which stand
        // in when there is no global backend.
        QVERIFY(!view.global_hotkeys_available);
        QStringList keys;
        for (const QShortcut *shortcut : view.shortcuts) {
            // With this context a shortcut acts while any window of the program is active, not
            // just the main window.
            QCOMPARE(shortcut->context(), Qt::ApplicationShortcut);
            QVERIFY(shortcut->isEnabled());
            // PortableText does not depend on the locale, so the keys can be compared with fixed
            // strings.
            keys << shortcut->key().toString(QKeySequence::PortableText);
        }
        // One key for each of the six idle actions, in the order of the idle map: the fifth,
        // Ctrl+Alt+5, is record_full.
        QCOMPARE(keys, QStringList({"Ctrl+Alt+1", "Ctrl+Alt+2", "Ctrl+Alt+3", "Ctrl+Alt+4", "Ctrl+Alt+5",
                                    "Ctrl+Alt+6"}));
        QVERIFY(view.hotkey_failures.empty());
        // findChildren searches the whole widget tree, so a shortcut created outside the view's
        // list would raise the count above 6.
        QCOMPARE(window.findChildren<QShortcut *>().size(), 6);
    }
};

TKL_TEST_MAIN(TestMainWindowHotkeys)
#include "test_main_window_hotkeys.moc"
