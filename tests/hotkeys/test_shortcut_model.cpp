/*
 * Checks the shortcut tables, the normalising and display of key combinations, and the validation
 * of a whole shortcut map against literal expected texts. The table tests compare the action
 * groups and the base and recording sets with the one list from default_shortcuts(), so a change
 * to that list has to be followed here. The display and validation tests are data driven: a
 * function ending in _data fills the rows, and Qt Test runs its namesake once per row. Several
 * validation rows change a few entries of the default map, which makes those defaults part of the
 * expected messages.
 */
#include "hotkeys/shortcut_model.h"
#include "support/test_env.h"

#include <QTest>

using tkl::ShortcutMap;

// Lets a ShortcutMap travel through addColumn and QFETCH, which keep their values as Qt metatypes.
// The macro has to stand outside any namespace and before the first use of the type.
Q_DECLARE_METATYPE(tkl::ShortcutMap)

class TestShortcutModel : public QObject
{
    Q_OBJECT

private slots:
    void groups_follow_the_action_table()
    {
        const auto &groups = tkl::shortcut_groups();
        QCOMPARE(groups.size(), 3u);
        QCOMPARE(groups[0].title, QStringLiteral("캡처"));
        QCOMPARE(groups[1].title, QStringLiteral("녹화"));
        QCOMPARE(groups[2].title, QStringLiteral("녹화 중 그리기"));
        QCOMPARE(groups[0].actions.size(), 3u);
        QCOMPARE(groups[1].actions.size(), 5u);
        QCOMPARE(groups[2].actions.size(), 9u);
        QCOMPARE(groups[1].actions[3].second, QStringLiteral("일시정지 / 계속 녹화"));
        QCOMPARE(groups[2].actions[8].second, QStringLiteral("전체 지우기"));

        // Read one after the other, the groups list every action once, in the
        // order of the default table.
        QStringList flattened;
        for (const auto &group : groups)
            for (const auto &[action, label] : group.actions)
                flattened << action;
        // Comparing whole lists catches an action that is missing, listed twice or out of place.
        // The group sizes add up to 3 + 5 + 9 = 17 actions.
        QCOMPARE(flattened, tkl::default_shortcuts().actions());
    }

    void base_and_recording_sets_split_the_table()
    {
        // The table is cut at index 6: 6 base actions and 11 recording actions make the same 17.
        // The cut does not fall on a group border: the first group fills indexes 0 to 2, so index
        // 6, pause_recording, is the fourth entry of the second group. A new base action shifts
        // both cuts.
        QCOMPARE(tkl::base_actions(), tkl::default_shortcuts().actions().mid(0, 6));
        QCOMPARE(tkl::recording_actions(), tkl::default_shortcuts().actions().mid(6));
        QCOMPARE(tkl::recording_actions().size(), 11);
        QCOMPARE(tkl::recording_actions().first(), QStringLiteral("pause_recording"));
    }

    void normalize_and_display_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("spelled"); // as Windows and Linux show it
        // Empty, blank and unreadable text share one outcome: they normalise to an empty string
        // and are shown as unassigned.
        QTest::newRow("empty") << QString() << QString() << QStringLiteral("미지정")
                               << QStringLiteral("미지정");
        QTest::newRow("blank") << QStringLiteral("   ") << QString() << QStringLiteral("미지정")
                               << QStringLiteral("미지정");
        QTest::newRow("digit") << QStringLiteral("Ctrl+Alt+1") << QStringLiteral("Ctrl+Alt+1")
                               << QStringLiteral("⌘ + ⌥ + 1") << QStringLiteral("Ctrl + Alt + 1");
        // Normalising fixes both letter case and modifier order, so two spellings of one
        // combination become equal strings. The duplicate check below depends on that.
        QTest::newRow("lower case, other order")
            << QStringLiteral("alt+ctrl+1") << QStringLiteral("Ctrl+Alt+1") << QStringLiteral("⌘ + ⌥ + 1")
            << QStringLiteral("Ctrl + Alt + 1");
        // Qt's Ctrl stands for the Command key on macOS and its Meta for the Control key, hence ⌘
        // for Ctrl and ⌃ for Meta.
        QTest::newRow("control key") << QStringLiteral("Meta+Z") << QStringLiteral("Meta+Z")
                                     << QStringLiteral("⌃ + Z") << QStringLiteral("Meta + Z");
        // In Mac symbols both Backspace and Del read "Delete", as this row and the next show. The
        // spelled form keeps them apart.
        QTest::newRow("backspace") << QStringLiteral("Ctrl+Alt+Backspace")
                                   << QStringLiteral("Ctrl+Alt+Backspace") << QStringLiteral("⌘ + ⌥ + Delete")
                                   << QStringLiteral("Ctrl + Alt + Backspace");
        QTest::newRow("forward delete") << QStringLiteral("Shift+Del") << QStringLiteral("Shift+Del")
                                        << QStringLiteral("⇧ + Delete") << QStringLiteral("Shift + Delete");
        QTest::newRow("space") << QStringLiteral("Ctrl+Alt+Space") << QStringLiteral("Ctrl+Alt+Space")
                               << QStringLiteral("⌘ + ⌥ + Space") << QStringLiteral("Ctrl + Alt + Space");
        QTest::newRow("unreadable") << QStringLiteral("Ctrl+NoSuchKey") << QString()
                                    << QStringLiteral("미지정") << QStringLiteral("미지정");
    }

    void normalize_and_display()
    {
        QFETCH(QString, text);
        QFETCH(QString, normalized);
        QFETCH(QString, display);
        QFETCH(QString, spelled);
        QCOMPARE(tkl::normalize_sequence(text), normalized);
        // The display functions get the raw text, not the normalised one, so they have to cope
        // with odd spelling and unreadable keys themselves.
        QCOMPARE(tkl::mac_display_sequence(text), display);
        QCOMPARE(tkl::display_sequence(text, tkl::ShortcutSymbols::mac), display);
        QCOMPARE(tkl::display_sequence(text, tkl::ShortcutSymbols::spelled), spelled);
    }

    void a_duplicate_is_named_as_the_system_shows_it()
    {
        ShortcutMap map = tkl::default_shortcuts();
        // Ctrl+Alt+1 already belongs to the area capture. The message names the two actions in
        // table order, not in the order they were set.
        map.set(QStringLiteral("tool_eraser"), QStringLiteral("Ctrl+Alt+1"));
        QCOMPARE(tkl::validate_shortcut_map(map, tkl::ShortcutSymbols::spelled).message,
                 QStringLiteral("중복된 단축키가 있습니다.\nCtrl + Alt + 1: 영역 캡처, 지우개"));
    }

    void validation_data()
    {
        QTest::addColumn<ShortcutMap>("map");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("message");

        const QString missing = QStringLiteral("모든 단축키를 지정해주세요.");
        const QString single = QStringLiteral("단축키는 한 번에 누르는 키 조합만 사용할 수 있습니다.");
        const ShortcutMap defaults = tkl::default_shortcuts();
        // Works on a copy of the base map, so the changes of one row do not leak into the next.
        // Setting an action that is already there replaces its text.
        const auto with = [&](std::initializer_list<ShortcutMap::Entry> changes, const ShortcutMap &base) {
            ShortcutMap map = base;
            for (const auto &[action, text] : changes)
                map.set(action, text);
            return map;
        };

        QTest::newRow("defaults") << defaults << true << QString();
        QTest::newRow("earlier defaults") << tkl::legacy_v140_shortcuts() << true << QString();
        // Built by copying entries, so tool_arrow is truly absent here, unlike the next row, where
        // the action is present with an empty text.
        ShortcutMap lacking;
        for (const auto &[action, text] : defaults)
            if (action != QLatin1String("tool_arrow"))
                lacking.set(action, text);
        QTest::newRow("one action missing") << lacking << false << missing;
        QTest::newRow("empty text") << with({{"record_full", ""}}, defaults) << false << missing;
        QTest::newRow("unreadable text")
            << with({{"record_full", "Ctrl+NoSuchKey"}}, defaults) << false << missing;
        // The comma makes this a sequence of two key presses. It is readable, so it gets its own
        // message instead of the one for a missing shortcut.
        QTest::newRow("two combinations")
            << with({{"tool_pen", "Ctrl+A, Ctrl+B"}}, defaults) << false << single;
        QTest::newRow("duplicate") << with({{"tool_eraser", "Ctrl+Alt+1"}}, defaults) << false
                                   << QStringLiteral(
                                          "중복된 단축키가 있습니다.\n⌘ + ⌥ + 1: 영역 캡처, 지우개");
        // Written in another order and case than the Ctrl+Alt+Q of stop recording, yet the same
        // combination once normalised.
        QTest::newRow("duplicate spelt differently")
            << with({{"annotation_clear", "alt+ctrl+q"}}, defaults) << false
            << QStringLiteral("중복된 단축키가 있습니다.\n⌘ + ⌥ + Q: 녹화 중지, 전체 지우기");
        QTest::newRow("duplicate across base and recording")
            << with({{"capture_area", "Ctrl+Z"}}, defaults) << false
            << QStringLiteral("중복된 단축키가 있습니다.\n⌘ + Z: 영역 캡처, 되돌리기");
        // Only the first problem in table order is reported.
        QTest::newRow("first problem wins")
            << with({{"capture_full", "Ctrl+Alt+1"}, {"capture_window", ""}}, defaults) << false
            << QStringLiteral("중복된 단축키가 있습니다.\n⌘ + ⌥ + 1: 영역 캡처, 전체 화면 캡처");
        // The unknown name carries the combination of capture_area, so the row would fail as a
        // duplicate if unknown names were compared too.
        QTest::newRow("unknown names ignored")
            << with({{"no_such_action", "Ctrl+Alt+1"}}, defaults) << true << QString();
        QTest::newRow("empty map") << ShortcutMap{} << false << missing;
    }

    void validation()
    {
        QFETCH(ShortcutMap, map);
        QFETCH(bool, valid);
        QFETCH(QString, message);
        // No symbol style is passed, and the expected messages above use Mac symbols, so they also
        // pin down the default argument.
        const tkl::ShortcutValidation result = tkl::validate_shortcut_map(map);
        QCOMPARE(result.valid, valid);
        QCOMPARE(result.message, message);
    }
};

// The Q_OBJECT class lives in a .cpp file, so its moc output has to be included after the class
// for the meta-object code to be built.
TKL_TEST_MAIN(TestShortcutModel)
#include "test_shortcut_model.moc"
