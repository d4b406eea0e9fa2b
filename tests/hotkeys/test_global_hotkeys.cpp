/*
 * Checks global hot keys from the shortcut text down to the Carbon calls, with a fake library in
 * the place of the system's. Most tests build a manager on a backend that opens the fake by path,
 * register shortcuts, and read back through FakeCarbon what reached the library. Events go the
 * other way: a fired id passes through the installed handler and comes out as the manager's
 * triggered signal. The fake keeps one state for the whole process, so it is reset before each
 * test, and any failure has to be configured before the step it should affect.
 */
#include "fake_carbon.h"

#include "hotkeys/global_hotkey_manager.h"
#include "hotkeys/hotkey_parser.h"
#include "hotkeys/mac_global_hotkey_backend.h"
#include "platform/shared_library.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>

using tkl::ShortcutMap;

namespace
{

const QString FAKE_CARBON = QStringLiteral(TKL_FAKE_CARBON);

// The fake Carbon library, opened by path like the backend opens it, so both
// talk to the same loaded copy.
struct FakeCarbon {
    // Held open as long as the test object lives, so the fake and its recorded state stay loaded
    // even when a backend that opened the same path is destroyed.
    tkl::platform::SharedLibrary library = tkl::platform::SharedLibrary::open(FAKE_CARBON);

    // The name and F are not checked against each other: a wrong pointer type compiles and then
    // calls the function with the wrong signature. Take F from fake_carbon.h, from the alias that
    // goes with the name.
    template <typename F> F fn(const char *name) const
    {
        const auto f = library.function<F>(name);
        // Stops the whole run, since a missing export means the fake was built wrongly and no
        // later result would mean anything.
        if (!f)
            qFatal("fake Carbon lacks %s", name);
        return f;
    }

    void reset() const { fn<FakeCarbonResetFn>("fake_carbon_reset")(); }
    void fail_key(std::uint32_t key, std::int32_t status) const
    {
        fn<FakeCarbonFailKeyFn>("fake_carbon_fail_key")(key, status);
    }
    // Returns copies, so a list taken earlier stays readable after the manager has cleared or
    // replaced its hot keys.
    std::vector<FakeHotKeyRecord> live() const
    {
        std::vector<FakeHotKeyRecord> records;
        const int count = fn<FakeCarbonLiveCountFn>("fake_carbon_live_count")();
        for (int i = 0; i < count; ++i) {
            FakeHotKeyRecord record{};
            fn<FakeCarbonLiveFn>("fake_carbon_live")(i, &record);
            records.push_back(record);
        }
        return records;
    }
    int installs() const { return fn<FakeCarbonInstallCountFn>("fake_carbon_install_count")(); }
    std::int32_t fire(std::uint32_t signature, std::uint32_t id) const
    {
        return fn<FakeCarbonFireFn>("fake_carbon_fire")(signature, id);
    }
};

QList<std::uint32_t> ids_of(const std::vector<FakeHotKeyRecord> &records)
{
    QList<std::uint32_t> ids;
    for (const auto &r : records)
        ids << r.id;
    return ids;
}

using Prepare = std::function<void(const FakeCarbon &)>;

// Carbon's modifier bits. The rows below show the mapping: Ctrl gives CMD, Shift gives SHIFT, Alt
// gives OPTION, and Meta is left with CONTROL. Ctrl+Alt is therefore 256 + 2048 = 2304.
constexpr std::uint32_t CMD = 256, SHIFT = 512, OPTION = 2048, CONTROL = 4096;

} // namespace

// Lets a std::function travel in a test data column and come back through QFETCH. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(Prepare)

class TestGlobalHotkeys : public QObject
{
    Q_OBJECT

    FakeCarbon _fake;
    // The backend tries the paths in the order given, which the last two tests rely on.
    static std::unique_ptr<tkl::GlobalHotkeyManager> mac_manager(const QStringList &libraries)
    {
        return std::make_unique<tkl::GlobalHotkeyManager>(
            std::make_unique<tkl::MacGlobalHotkeyBackend>(libraries));
    }

    std::unique_ptr<tkl::GlobalHotkeyManager> make_manager() const { return mac_manager({FAKE_CARBON}); }

private slots:
    // Runs before everything else. If it fails, Qt Test skips the test functions, so none of them
    // looks up a function in a library that did not load.
    void initTestCase() { QVERIFY2(_fake.library.loaded(), qPrintable(_fake.library.error())); }

    // Qt Test calls this before each test function and before each row of a data-driven one, so
    // rows do not see each other's hot keys.
    void init() { _fake.reset(); }

    void set_up_installs_one_release_handler()
    {
        auto manager = make_manager();
        QVERIFY(manager->available());
        QCOMPARE(manager->error(), QString());
        QCOMPARE(_fake.installs(), 1);
        FakeInstallRecord install{};
        QVERIFY(_fake.fn<FakeCarbonInstallFn>("fake_carbon_install")(0, &install));
        // The handler has to be installed on the very target the library handed out, so the
        // pointers themselves are compared.
        QCOMPARE(install.target, _fake.fn<FakeCarbonTargetFn>("fake_carbon_target")());
        QCOMPARE(install.type_count, 1ul);
        QCOMPARE(install.event_class, 1801812322u); // 'keyb'
        QCOMPARE(install.event_kind, 6u);           // hot key released
    }

    // In refused rows the key code is -1 and the modifiers are not looked at; `failure` is then
    // the full text expected for the action.
    void one_shortcut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("key_code"); // -1: refused
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("failure");
        QTest::newRow("Ctrl+Alt+1") << "Ctrl+Alt+1" << 18 << 2304 << QString();
        QTest::newRow("Ctrl+Alt+Backspace") << "Ctrl+Alt+Backspace" << 51 << 2304 << QString();
        QTest::newRow("Ctrl+Z") << "Ctrl+Z" << 6 << 256 << QString();
        QTest::newRow("Ctrl+Alt+Space") << "Ctrl+Alt+Space" << 49 << 2304 << QString();
        QTest::newRow("every modifier")
            << "Meta+Shift+Alt+Ctrl+B" << 11 << int(CMD | SHIFT | OPTION | CONTROL) << QString();
        // Del and Backspace share one code, so these two names cannot be told apart once
        // registered.
        QTest::newRow("forward delete is 51") << "Ctrl+Del" << 51 << 256 << QString();
        QTest::newRow("Esc") << "Alt+Esc" << 53 << 2048 << QString();
        QTest::newRow("F1") << "Ctrl+F1" << 122 << 256 << QString();
        QTest::newRow("F12") << "Shift+F12" << 111 << 512 << QString();
        QTest::newRow("grave") << "Ctrl+`" << 50 << 256 << QString();
        QTest::newRow("backslash") << "Ctrl+\\" << 42 << 256 << QString();
        QTest::newRow("lower case letter") << "ctrl+s" << 1 << 256 << QString();
        // A key without modifiers is accepted and registered with a mask of 0.
        QTest::newRow("no modifier") << "D" << 2 << 0 << QString();
        QTest::newRow("Return") << "Ctrl+Return" << -1 << 0
                                << "전역 단축키에서 지원하지 않는 키입니다: Return";
        QTest::newRow("arrow") << "Ctrl+Left" << -1 << 0 << "전역 단축키에서 지원하지 않는 키입니다: Left";
        // The function keys in the table end at F12.
        QTest::newRow("F13") << "Ctrl+F13" << -1 << 0 << "전역 단축키에서 지원하지 않는 키입니다: F13";
        QTest::newRow("empty") << "" << -1 << 0 << "빈 단축키입니다.";
        // Only one combination is understood. Split at the plus signs, the text gives "Ctrl", "A,
        // Ctrl" and "B"; the middle part stands where a modifier belongs and is what the message
        // names.
        QTest::newRow("two combinations")
            << "Ctrl+A, Ctrl+B" << -1 << 0 << "지원하지 않는 보조 키입니다: A, Ctrl";
    }

    void one_shortcut()
    {
        QFETCH(QString, text);
        QFETCH(int, key_code);
        QFETCH(int, modifiers);
        QFETCH(QString, failure);

        auto manager = make_manager();
        const auto failures = manager->register_shortcuts({{"capture_area", text}});
        const auto live = _fake.live();
        // A refused shortcut has to be reported under its action's name and never reach the
        // library. Returning here also keeps the checks below from indexing an empty list.
        if (key_code < 0) {
            QCOMPARE(failures, (ShortcutMap{{"capture_area", failure}}));
            QCOMPARE(live.size(), 0u);
            return;
        }
        QVERIFY(failures.empty());
        QCOMPARE(live.size(), 1u);
        QCOMPARE(live[0].key_code, std::uint32_t(key_code));
        QCOMPARE(live[0].modifiers, std::uint32_t(modifiers));
        QCOMPARE(live[0].signature, tkl::HOTKEY_SIGNATURE);
        // Ids count from 1, and one shortcut was given.
        QCOMPARE(live[0].id, 1u);
        QCOMPARE(live[0].options, 0u);
        QCOMPARE(live[0].target, _fake.fn<FakeCarbonTargetFn>("fake_carbon_target")());
    }

    void key_table_has_65_names()
    {
        const auto &codes = tkl::key_codes();
        QCOMPARE(codes.size(), 65);
        QCOMPARE(codes.value("A"), 0u);
        QCOMPARE(codes.value("Z"), 6u);
        // The codes follow no order, so they are listed by hand from F1 to F12: index 0 is F1 with
        // 122, index 2 is F3 with 99.
        const QList<std::uint32_t> f_keys{122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
        for (int i = 0; i < 12; ++i)
            QCOMPARE(codes.value(QStringLiteral("F%1").arg(i + 1)), f_keys[i]);
    }

    void refused_and_conflicting_actions_do_not_stop_the_others()
    {
        // Set before registering, as the fake looks the key up when it is asked to register it.
        // The status comes back in the message for annotation_undo.
        _fake.fail_key(6, -9878); // Ctrl+Z taken by another application
        auto manager = make_manager();
        const auto failures = manager->register_shortcuts({{"capture_area", "Ctrl+Alt+1"},
                                                           {"capture_full", "Ctrl+Return"},
                                                           {"annotation_undo", "Ctrl+Z"},
                                                           {"capture_window", "Ctrl+Alt+3"}});
        QCOMPARE(failures,
                 (ShortcutMap{{"capture_full", "전역 단축키에서 지원하지 않는 키입니다: Return"},
                              {"annotation_undo", "다른 앱과 충돌하거나 등록할 수 없습니다. (오류 -9878)"}}));
        const auto live = _fake.live();
        // The index counts every entry, failed ones included.
        QCOMPARE(ids_of(live), (QList<std::uint32_t>{1, 4}));
        // Id 4 is capture_window, with key 3, so ids follow the order in which the entries are
        // written. Sorted by action name, annotation_undo would come first and the live ids would
        // be 2 and 4.
        QCOMPARE(live[1].key_code, 20u);
    }

    void registering_again_replaces_everything()
    {
        auto manager = make_manager();
        QVERIFY(manager->register_shortcuts(tkl::default_shortcuts()).empty());
        QCOMPARE(_fake.live().size(), 17u);
        // With all 17 defaults accepted there is no gap, so the last id equals the count.
        QCOMPARE(ids_of(_fake.live()).last(), 17u);

        const ShortcutMap second{{"record_full", "Ctrl+Alt+5"},
                                 {"pause_recording", "Ctrl+Alt+Space"},
                                 {"stop_recording", "Ctrl+Alt+Q"}};
        QVERIFY(manager->register_shortcuts(second).empty());
        const auto live = _fake.live();
        // Numbering starts again at 1 for the new set, so an id has a meaning only within the
        // latest registration.
        QCOMPARE(ids_of(live), (QList<std::uint32_t>{1, 2, 3}));
        QCOMPARE(live[1].key_code, 49u);
        // One call for each of the 17 old hot keys and none yet for the three new ones.
        QCOMPARE(_fake.fn<FakeCarbonUnregisterCountFn>("fake_carbon_unregister_count")(), 17);

        manager->clear();
        QCOMPARE(_fake.live().size(), 0u);
    }

    void fired_hot_key_calls_its_action_once()
    {
        auto manager = make_manager();
        QSignalSpy triggered(manager.get(), &tkl::GlobalHotkeyManager::triggered);
        manager->register_shortcuts(tkl::default_shortcuts());

        // Id 2 is the second of the default shortcuts, capture_full. A status of 0 means the
        // handler took the event.
        QCOMPARE(_fake.fire(tkl::HOTKEY_SIGNATURE, 2), 0);
        QCOMPARE(triggered.size(), 1);
        QCOMPARE(triggered.at(0).at(0).toString(), QStringLiteral("capture_full"));

        FakeParameterRequest request{};
        _fake.fn<FakeCarbonLastParameterRequestFn>("fake_carbon_last_parameter_request")(&request);
        // This and the next number are the fake's kEventParamDirectObject and typeEventHotKeyID in
        // decimal. The 8 bytes are the signature and the id.
        QCOMPARE(request.name, 757935405u);
        QCOMPARE(request.type, 1751869796u);
        QCOMPARE(request.buffer_size, 8ul);
        // Zero means the backend passed no pointer for the actual type.
        QCOMPARE(request.asked_actual_type, 0);

        // Another application's mark, an unknown id, an unreadable event: all
        // taken (status 0) and ignored.
        QCOMPARE(_fake.fire(tkl::carbon::four_char_code("abcd"), 2), 0);
        QCOMPARE(_fake.fire(tkl::HOTKEY_SIGNATURE, 99), 0);
        QCOMPARE(_fake.fn<FakeCarbonFireUnreadableFn>("fake_carbon_fire_unreadable")(), 0);
        // Still the one signal from the first event.
        QCOMPARE(triggered.size(), 1);

        // After clearing, the old ids mean nothing.
        manager->clear();
        // The handler stays installed after clear() and goes on taking events; it just finds no
        // action for the id.
        QCOMPARE(_fake.fire(tkl::HOTKEY_SIGNATURE, 2), 0);
        QCOMPARE(triggered.size(), 1);
    }

    void event_after_the_manager_is_gone_is_passed_on()
    {
        // The manager is destroyed at once, but its handler remains in the fake's list and is
        // still called. It therefore must not touch the manager that is gone.
        make_manager().reset();
        QCOMPARE(_fake.installs(), 1);
        // While a manager lives, even an unknown id is answered with 0; once it is gone the
        // handler has to decline, so the event can go on to others.
        QCOMPARE(_fake.fire(tkl::HOTKEY_SIGNATURE, 1), -9874); // eventNotHandledErr
    }

    void unavailable_backend_fails_every_action_data()
    {
        QTest::addColumn<bool>("null_backend");
        // Library paths for the Mac backend. For a null backend the first entry holds its reason
        // instead.
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<Prepare>("prepare");
        QTest::addColumn<QString>("error");
        const auto nothing = [](const FakeCarbon &) {};
        // The null back end's reason is its error; registering without one
        // fails with the general text.
        QTest::newRow("null backend")
            << true << QStringList{QStringLiteral("macOS 전역 단축키 백엔드가 아닙니다.")} << Prepare(nothing)
            << "macOS 전역 단축키 백엔드가 아닙니다.";
        QTest::newRow("null backend without a reason")
            << true << QStringList{QString()} << Prepare(nothing) << "전역 단축키를 사용할 수 없습니다.";
        // The setup is stored as a function and not run here, because init() resets the fake
        // before each row and would wipe it.
        QTest::newRow("no target") << false << QStringList{FAKE_CARBON} << Prepare([](const FakeCarbon &f) {
            f.fn<FakeCarbonSetNullTargetFn>("fake_carbon_set_null_target")(1);
        }) << "macOS 애플리케이션 이벤트 대상을 찾지 못했습니다.";
        QTest::newRow("handler refused")
            << false << QStringList{FAKE_CARBON} << Prepare([](const FakeCarbon &f) {
                   f.fn<FakeCarbonSetInstallStatusFn>("fake_carbon_set_install_status")(-50);
               })
            << "전역 단축키 이벤트 등록 실패: -50";
        // The C math library does load on Linux but has none of the Carbon functions, so the
        // message names the first one looked up.
        QTest::newRow("library without the functions")
            << false << QStringList{QStringLiteral("libm.so.6")} << Prepare(nothing)
            << "Carbon 단축키 API를 불러오지 못했습니다: GetApplicationEventTarget";
    }

    void unavailable_backend_fails_every_action()
    {
        QFETCH(bool, null_backend);
        QFETCH(QStringList, paths); // the null back end's reason, for its rows
        QFETCH(Prepare, prepare);
        QFETCH(QString, error);
        // Has to come before the backend is made, since the manager is expected to be unavailable
        // as soon as it is constructed.
        prepare(_fake);

        std::unique_ptr<tkl::GlobalHotkeyBackend> backend;
        if (null_backend)
            backend = std::make_unique<tkl::NullGlobalHotkeyBackend>(paths.value(0));
        else
            backend = std::make_unique<tkl::MacGlobalHotkeyBackend>(paths);
        tkl::GlobalHotkeyManager manager(std::move(backend));
        QVERIFY(!manager.available());
        // The two texts differ in one row: a null backend without a reason has an empty error(),
        // while registering reports the general sentence from the `error` column.
        QCOMPARE(manager.error(), null_backend ? paths.value(0) : error);
        const ShortcutMap expected{{"capture_area", error}, {"tool_pen", error}};
        // tool_pen has an empty shortcut, yet gets the same error as the other action and not the
        // one for empty text. Being unavailable has to win over anything wrong with a single
        // shortcut.
        QCOMPARE(manager.register_shortcuts({{"capture_area", "Ctrl+Alt+1"}, {"tool_pen", ""}}), expected);
        QCOMPARE(_fake.live().size(), 0u);
        // Clearing has to work with nothing registered and no usable library.
        manager.clear();
    }

    void second_library_is_tried_when_the_first_does_not_load()
    {
        const auto manager =
            mac_manager({QStringLiteral("/nonexistent/Carbon.framework/Carbon"), FAKE_CARBON});
        QVERIFY(manager->available());
        QVERIFY(manager->register_shortcuts({{"capture_area", "Ctrl+Alt+1"}}).empty());
        QCOMPARE(_fake.live().size(), 1u);
    }

    void no_library_gives_the_loader_error()
    {
        const auto manager =
            mac_manager({QStringLiteral("/nonexistent/Carbon"), QStringLiteral("/nonexistent/HIToolbox")});
        QVERIFY(!manager->available());
        // The loader's own wording differs between systems, so the test checks the fixed beginning
        // and, below, the path. With both libraries missing, the error has to mention the last one
        // tried.
        QVERIFY2(manager->error().startsWith(QStringLiteral("Carbon 단축키 API를 불러오지 못했습니다: ")),
                 qPrintable(manager->error()));
        QVERIFY2(manager->error().contains(QStringLiteral("/nonexistent/HIToolbox")),
                 qPrintable(manager->error()));
    }
};

TKL_TEST_MAIN(TestGlobalHotkeys)
#include "test_global_hotkeys.moc"
