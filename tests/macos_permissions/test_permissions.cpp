#include "macos_permissions/bundle_info.h"
#include "macos_permissions/macos_permission_coordinator.h"
#include "macos_permissions/microphone_permission.h"
#include "macos_permissions/permissions_log.h"
#include "macos_permissions/screen_permission.h"
#include "macos_permissions/settings_panes.h"
#include "platform/shared_library.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <plist/plist.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>

using tkl::PermissionStatus;

namespace
{

// Both paths come in as build definitions, so they are fixed when the test is compiled.
const QString FAKE_CORE_GRAPHICS = QStringLiteral(TKL_FAKE_CORE_GRAPHICS);
const QString FAKE_OPEN = QStringLiteral(TKL_FAKE_OPEN);
// The links are spelled out here instead of being taken from the code under test, so a change to a
// link or to the order in which they are tried makes a comparison fail.
const QString OLD_SCREEN_PANE =
    QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture");
const QString NEW_SCREEN_PANE = QStringLiteral(
    "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_ScreenCapture");
const QString OLD_MICROPHONE_PANE =
    QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");

// The fake CoreGraphics, opened by path like the code under test opens it.
struct FakeCoreGraphics {
    // The code under test opens the same path and so reaches the same loaded image and its one
    // static state. That is why a setter called here changes what that code sees, and why the
    // counters show its calls.
    tkl::platform::SharedLibrary library = tkl::platform::SharedLibrary::open(FAKE_CORE_GRAPHICS);

    // The function is looked up by name, so the compiler cannot check the cast. The pointer type
    // has to match the extern "C" signature in the fake: the setters take an int, and a bool
    // argument arrives as 0 or 1.
    void call(const char *name, int value) const { library.function<void (*)(int)>(name)(value); }
    int count(const char *name) const { return library.function<int (*)()>(name)(); }
    void reset() const { library.function<void (*)()>("fake_cg_reset")(); }
    void set_granted(bool granted) const { call("fake_cg_set_granted", granted); }
    void set_grant_on_request(bool grant) const { call("fake_cg_set_grant_on_request", grant); }
    int preflights() const { return count("fake_cg_preflight_calls"); }
    int requests() const { return count("fake_cg_request_calls"); }
};

// The platform's microphone permission, answered by the test.
struct FakeMicrophone final : tkl::MicrophonePermissionApi {
    // Undetermined is the starting point that leads to a real request; tests that need another
    // answer change it before or between calls.
    PermissionStatus status = PermissionStatus::Undetermined;
    bool fail_check = false;
    bool fail_request = false;
    int checks = 0;
    // Callbacks wait here until a test calls one, for example requests.at(0)(), which plays the
    // user answering the prompt. The callback carries no result, so a test sets status first.
    std::vector<std::function<void()>> requests;

    PermissionStatus check() override
    {
        // Counted before the possible throw, so a failing check still shows up as a call.
        ++checks;
        if (fail_check)
            throw std::runtime_error("check failed");
        return status;
    }
    void request(std::function<void()> answered) override
    {
        // Throws before storing the callback, so a failed request leaves nothing behind for a test
        // to answer.
        if (fail_request)
            throw std::runtime_error("request failed");
        requests.push_back(std::move(answered));
    }
};

// Single-shot timers on a clock of our own: each entry runs when the test
// says so, in the order of its due time.
struct FakeTimers {
    struct Entry {
        QPointer<QObject> context;
        // A QPointer is null both when no context was given and when the context has since been
        // destroyed. This flag tells the two apart: work without a context still runs, work whose
        // context died does not.
        bool had_context;
        std::function<void()> work;
        // The map key is the due time, so the requested delay is kept separately for
        // pending_delays().
        int delay;
    };
    int now = 0;
    // Keyed by due time. A multimap keeps entries with equal keys in insertion order, so timers
    // due at the same moment run in the order they were scheduled.
    std::multimap<int, Entry> queue;

    tkl::Scheduler scheduler()
    {
        // The returned function holds a pointer to this object, so it must not be used after the
        // object is gone. Assigning a fresh FakeTimers, as init() does, keeps the address and
        // therefore stays valid.
        return [this](int delay, QObject *context, std::function<void()> work) {
            // The due time counts from the fake clock: with now at 900, delays of 550 and 2400
            // give the keys 1450 and 3300.
            queue.emplace(now + delay, Entry{context, context != nullptr, std::move(work), delay});
        };
    }
    // Lists the delays as they were requested, not the time left, ordered by due time.
    QList<int> pending_delays() const
    {
        QList<int> delays;
        for (const auto &[due, entry] : queue)
            delays << entry.delay;
        return delays;
    }
    // Runs the next timer; returns its due time.
    int run_next()
    {
        // Needs at least one queued entry, because begin() of an empty map must not be
        // dereferenced.
        auto it = queue.begin();
        // The clock moves before the work runs, so timers that the work schedules count from this
        // due time.
        now = it->first;
        // The entry is taken out of the queue before it runs. The work may add timers, and a test
        // that looks at the queue afterwards must see just those still waiting.
        Entry entry = std::move(it->second);
        queue.erase(it);
        if (!entry.had_context || entry.context)
            entry.work();
        return now;
    }
};

// A file that cannot be opened gives an empty list, the same as an empty file. Tests rely on this
// to read "nothing was logged" or "nothing was opened" from a file that was not created.
QStringList read_lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Text ending in a newline splits into one extra empty piece: "a\nb\n" gives "a", "b" and "".
    // The last piece is dropped so that the count equals the number of lines.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The messages of the log's entries (the first line of each, without the time).
QStringList log_messages()
{
    // The further lines of an error entry, with the failure's type and the call stack, do not
    // start with a time. They fail to match and are left out, so one entry counts once.
    static const QRegularExpression entry(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2} (.*)$"));
    QStringList messages;
    for (const QString &line : read_lines(tkl::permissions_log_path())) {
        const auto match = entry.match(line);
        if (match.hasMatch())
            messages << match.captured(1);
    }
    return messages;
}

// The argument lands inside the top dictionary after CFBundleName, so it has to be a complete key
// and value pair. An empty string gives a valid list without the extra key.
QByteArray xml_plist(const QString &value_xml)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                          "<plist version=\"1.0\">\n<dict>\n"
                          "  <key>CFBundleName</key><string>TarnwickLabQK</string>\n%1"
                          "</dict>\n</plist>\n")
        .arg(value_xml)
        .toUtf8();
}

// Builds the same dictionary in the binary format; a null usage leaves the key out. The dictionary
// owns the nodes put into it, so freeing it releases them too, and the bytes are copied before
// libplist's buffer is freed.
QByteArray binary_plist(const char *usage)
{
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "CFBundleName", plist_new_string("TarnwickLabQK"));
    if (usage)
        plist_dict_set_item(dict, "NSMicrophoneUsageDescription", plist_new_string(usage));
    char *data = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &data, &length);
    QByteArray bytes(data, static_cast<qsizetype>(length));
    plist_to_bin_free(data);
    plist_free(dict);
    return bytes;
}

// An unreadable file gives an empty array, which the tests using it turn into a failure: parsing
// leaves no root node, and the microphone row falls into the "no file" case although it expects a
// request.
QByteArray built_info_plist()
{
    QFile file(tkl::test::build_dir() + QStringLiteral("/macos/Info.plist"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots in order of declaration, with init() and cleanup() around each
// test function and data row. A slot ending in _data supplies the rows for the slot of the same
// name. State lives in the members, so anything a test changes outside them, such as an
// environment variable or the log, has to be put back by init() or by the test itself.
class TestPermissions : public QObject
{
    Q_OBJECT

    FakeCoreGraphics _cg;
    // Shared with the installed system, which holds its own reference, so the test can read the
    // counters and change the answers while the code under test uses the same object.
    std::shared_ptr<FakeMicrophone> _microphone;
    FakeTimers _timers;
    std::unique_ptr<QTemporaryDir> _bundle_root;
    // Declared after the microphone and the timers, so it is destroyed before the objects it
    // refers to.
    std::optional<tkl::ScopedPermissionSystem> _system;
    QString _open_log;

    // Just a path: init() creates the MacOS folder but no executable in it, so the checks that use
    // this work from the path and the Info.plist.
    QString executable() const
    {
        return _bundle_root->filePath(QStringLiteral("TarnwickLabQK.app/Contents/MacOS/TarnwickLabQK"));
    }
    // The Contents folder must exist already. A failing QVERIFY in here returns from this helper
    // alone; the calling test is marked as failed but carries on.
    void write_info_plist(const QByteArray &data) const
    {
        const QString path = _bundle_root->filePath(QStringLiteral("TarnwickLabQK.app/Contents/Info.plist"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    // Installs the stand-ins; `packaged` chooses an executable inside a bundle.
    void use_system(const QString &os, bool packaged, bool skip_startup_flow = false)
    {
        // Fields not set below keep their defaults, among them the time limit for the open tool.
        tkl::PermissionSystem system;
        // "Darwin" is the one name that turns the macOS behaviour on; "Linux" and "Windows" both
        // end up as false.
        system.macos = os == QLatin1String("Darwin");
        system.skip_startup_flow = skip_startup_flow;
        system.core_graphics_path = FAKE_CORE_GRAPHICS;
        system.open_path = FAKE_OPEN;
        system.executable_path =
            packaged ? executable() : _bundle_root->filePath(QStringLiteral("bin/TarnwickLabQK"));
        system.microphone = _microphone;
        system.schedule = _timers.scheduler();
        // The previous installation ends before the next is constructed, so the two do not
        // overlap. This matters for tests that call use_system() again after init() already has.
        _system.reset();
        _system.emplace(system);
    }
    QStringList opened() const { return read_lines(_open_log); }

private slots:
    // A failure here makes Qt Test skip the test functions. Otherwise they would call through
    // function pointers that were not found.
    void initTestCase() { QVERIFY2(_cg.library.loaded(), qPrintable(_cg.library.error())); }

    void init()
    {
        // The fake library stays loaded for the whole run, so its flags and counters would
        // otherwise carry over from the test before.
        _cg.reset();
        _microphone = std::make_shared<FakeMicrophone>();
        _timers = FakeTimers{};
        // Replacing the object deletes the previous temporary folder, together with its Info.plist
        // and open log.
        _bundle_root = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(_bundle_root->filePath(QStringLiteral("TarnwickLabQK.app/Contents/MacOS"))));
        write_info_plist(xml_plist(QStringLiteral(
            "  <key>NSMicrophoneUsageDescription</key><string>마이크 소리를 녹음합니다.</string>\n")));
        _open_log = _bundle_root->filePath(QStringLiteral("open.log"));
        // The fake open runs as a separate program, so its settings travel through the environment
        // that it inherits.
        qputenv("TKL_FAKE_OPEN_LOG", QFile::encodeName(_open_log));
        // Set again for each test because settings_links_are_tried_in_order() changes the mode,
        // which would otherwise leak into the tests after it.
        qputenv("TKL_FAKE_OPEN_MODE", "ok");
        // The log lives under the home folder and not in the temporary one, so it has to be
        // deleted by hand for log_messages() to start empty.
        QFile::remove(tkl::permissions_log_path());
        use_system(QStringLiteral("Darwin"), true);
    }

    void cleanup() { _system.reset(); }

    void off_macos_everything_passes_and_nothing_runs()
    {
        for (const QString &os : {QStringLiteral("Linux"), QStringLiteral("Windows")}) {
            // The path is that of a packaged app, so the false from is_packaged_app() below is due
            // to the system and not to the path.
            use_system(os, true);
            QVERIFY(tkl::screen_capture_authorized());
            QVERIFY(tkl::request_screen_capture_access());
            const auto gate = tkl::require_screen_permission();
            QVERIFY(gate.proceed);
            QCOMPARE(gate.status_text, QString());
            QCOMPARE(tkl::microphone_permission_status(), PermissionStatus::Granted);
            QList<PermissionStatus> answers;
            QVERIFY(tkl::request_microphone_access([&](PermissionStatus s) { answers << s; }));
            // The answer is already there when the call returns; there is no callback to play.
            QCOMPARE(answers, QList<PermissionStatus>{PermissionStatus::Granted});
            tkl::open_screen_recording_settings();
            tkl::open_microphone_settings();
            QVERIFY(!tkl::is_packaged_app());
            // The flow returns an object even where it has nothing to do. It has no parent here,
            // so the test has to dispose of it.
            tkl::install_startup_permission_flow(nullptr)->deleteLater();
        }
        QCOMPARE(_cg.preflights() + _cg.requests(), 0);
        QCOMPARE(_microphone->checks, 0);
        QCOMPARE(opened(), QStringList());
        QCOMPARE(_timers.pending_delays(), QList<int>());
        QCOMPARE(log_messages(), QStringList());
    }

    void screen_check_and_request_follow_core_graphics()
    {
        QVERIFY(!tkl::screen_capture_authorized());
        _cg.set_granted(true);
        QVERIFY(tkl::screen_capture_authorized());
        QVERIFY(tkl::request_screen_capture_access()); // present: nothing asked
        QCOMPARE(_cg.requests(), 0);
        QCOMPARE(log_messages(), QStringList());

        _cg.set_granted(false);
        _cg.set_grant_on_request(true);
        // The fake turns its granted flag on during the request and returns the new value, so a
        // single call goes from refused to allowed.
        QVERIFY(tkl::request_screen_capture_access());
        QCOMPARE(_cg.requests(), 1);
        QCOMPARE(log_messages(), QStringList{"requesting ScreenCapture permission"});
    }

    void gate_refuses_and_opens_the_pane_later()
    {
        const auto gate = tkl::require_screen_permission();
        QVERIFY(!gate.proceed);
        QCOMPARE(gate.status_text,
                 QStringLiteral("● 시스템 설정에서 화면 기록 권한을 켠 후 앱을 다시 실행해주세요"));
        QCOMPARE(_cg.requests(), 1);
        QCOMPARE(_timers.pending_delays(), QList<int>{350});
        QCOMPARE(opened(), QStringList()); // not yet
        _timers.run_next();
        QCOMPARE(opened(), QStringList{OLD_SCREEN_PANE}); // the first link opened: no second

        // Nothing is cached: the next command asks again.
        QVERIFY(!tkl::require_screen_permission().proceed);
        QCOMPARE(_cg.requests(), 2);

        _cg.set_grant_on_request(true);
        QVERIFY(tkl::require_screen_permission().proceed);
        // The earlier request left the granted flag set. With granting on request switched off,
        // this pass can come from the check alone.
        _cg.set_grant_on_request(false);
        QVERIFY(tkl::require_screen_permission().proceed);
        // The one timer left belongs to the second refusal: the first was run above, and the two
        // passes added none.
        QCOMPARE(_timers.pending_delays(), QList<int>{350});
    }

    void core_graphics_failures_are_logged_with_details_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing library") << QStringLiteral("/nonexistent/CoreGraphics")
                                         << QStringLiteral("CoreGraphics를 불러오지 못했습니다: ");
        // The maths library loads without trouble but lacks the function, which separates "cannot
        // load" from "cannot find the symbol". The name is that of glibc, so the row needs a
        // system that has it.
        QTest::newRow("missing functions")
            << QStringLiteral("libm.so.6")
            << QStringLiteral("CoreGraphics에 CGPreflightScreenCaptureAccess 함수가 없습니다.");
    }

    void core_graphics_failures_are_logged_with_details()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        tkl::PermissionSystem system = tkl::permission_system();
        system.core_graphics_path = path;
        // Installed on top of the one from init() and gone at the end of this function, before
        // cleanup() removes the outer one.
        tkl::ScopedPermissionSystem broken(system);

        QVERIFY(!tkl::screen_capture_authorized());
        QVERIFY(!tkl::request_screen_capture_access());
        QVERIFY(!tkl::require_screen_permission().proceed);
        // Three calls give four entries, because the gate checks first and then asks, adding one
        // error of each kind. A failure counts as a refusal and does not reach the caller.
        QCOMPARE(log_messages(), (QStringList{"screen preflight error", "screen request error",
                                              "screen preflight error", "screen request error"}));

        // An error entry spans several lines: the message, then the failure's
        // type and text, then the call stack.
        const QStringList lines = read_lines(tkl::permissions_log_path());
        QVERIFY(lines.size() > 4);
        QVERIFY(lines[0].endsWith(QLatin1String(" screen preflight error")));
        QVERIFY2(lines[1].startsWith(QStringLiteral("tkl::Error: ") + reason), qPrintable(lines[1]));
        QVERIFY2(lines[2].startsWith(QLatin1String("  at ")), qPrintable(lines[2]));
    }

    void log_entries_have_time_and_message_and_never_fail()
    {
        tkl::log_permission(QStringLiteral("ScreenCapture permission already granted"));
        const QStringList lines = read_lines(tkl::permissions_log_path());
        QCOMPARE(lines.size(), 1);
        QVERIFY2(
            QRegularExpression(
                QStringLiteral(
                    "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2} ScreenCapture permission already granted$"))
                .match(lines[0])
                .hasMatch(),
            qPrintable(lines[0]));
        // The first 19 characters are the time, as in "2024-01-02T03:04:05". It carries no offset
        // and is read as local time, so a stamp in UTC would miss the one-hour limit wherever the
        // local zone is an hour or more away.
        const QDateTime stamp = QDateTime::fromString(lines[0].left(19), Qt::ISODate);
        QVERIFY(stamp.isValid());
        QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTime())) < 3600);
        QCOMPARE(tkl::permissions_log_path(),
                 QDir::homePath() + QStringLiteral("/Library/Logs/TarnwickLabQK/permissions.log"));

        // The log folder cannot be created: the entry is lost, nothing fails.
        QVERIFY(QDir(QDir::homePath() + "/Library/Logs/TarnwickLabQK").removeRecursively());
        // A plain file now occupies the folder's name, so the folder cannot be created. The real
        // folder had to go first, since both cannot share one path.
        QFile blocker(QDir::homePath() + "/Library/Logs/TarnwickLabQK");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        tkl::log_permission(QStringLiteral("lost"));
        tkl::log_permission_error(QStringLiteral("screen request error"), std::runtime_error("x"));
        // Without this the log folder could not be created again, and later tests would find no
        // entries.
        QVERIFY(QFile::remove(blocker.fileName()));
    }

    void settings_links_are_tried_in_order_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QStringList>("tried");
        // The expected rows are taken from the code under test; the test itself compares that list
        // with the constants above, so a wrong link cannot confirm itself.
        const QStringList both = tkl::screen_settings_urls();
        QTest::newRow("first opens") << QByteArray("ok") << QStringList{both[0]};
        QTest::newRow("first fails") << QByteArray("fail-first") << both;
        QTest::newRow("none opens") << QByteArray("fail") << both;
        QTest::newRow("hangs past the limit") << QByteArray("hang") << both;
    }

    void settings_links_are_tried_in_order()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QStringList, tried);
        QCOMPARE(tkl::screen_settings_urls(), (QStringList{OLD_SCREEN_PANE, NEW_SCREEN_PANE}));
        tkl::PermissionSystem system = tkl::permission_system();
        system.open_timeout_ms = 300; // keeps the hanging stand-in short
        tkl::ScopedPermissionSystem quick(system);
        // Replaces the "ok" from init() and must be set before the open program is started.
        qputenv("TKL_FAKE_OPEN_MODE", mode);
        tkl::open_screen_recording_settings();
        QCOMPARE(opened(), tried);
    }

    void open_tool_that_cannot_start_moves_on()
    {
        tkl::PermissionSystem system = tkl::permission_system();
        system.open_path = QStringLiteral("/nonexistent/open");
        tkl::ScopedPermissionSystem missing(system);
        // False means that no link could be opened. A tool that fails to start is handled like one
        // that reports failure, without an exception.
        QVERIFY(!tkl::open_first_settings_link(tkl::microphone_settings_urls()));
        QCOMPARE(tkl::microphone_settings_urls().size(), 2);
        QCOMPARE(tkl::microphone_settings_urls()[0], OLD_MICROPHONE_PANE);
        QVERIFY(tkl::microphone_settings_urls()[1].endsWith(
            QLatin1String("PrivacySecurity.extension?Privacy_Microphone")));
    }

    void property_list_values_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("usable");
        // Takes a whole XML element, not just text, so that rows can also supply a number or a
        // boolean under the same key.
        const auto xml = [](const char *value) {
            return xml_plist(QStringLiteral("  <key>NSMicrophoneUsageDescription</key>%1\n")
                                 .arg(QString::fromUtf8(value)));
        };
        QTest::newRow("xml text") << xml("<string>녹음합니다</string>") << true;
        QTest::newRow("xml blank") << xml("<string> \t\n </string>") << false;
        QTest::newRow("xml empty") << xml("<string></string>") << false;
        QTest::newRow("xml number") << xml("<integer>1</integer>") << false;
        QTest::newRow("xml true") << xml("<true/>") << false;
        QTest::newRow("xml missing") << xml_plist(QString()) << false;
        QTest::newRow("binary text") << binary_plist("녹음합니다") << true;
        QTest::newRow("binary blank") << binary_plist("   ") << false;
        QTest::newRow("binary missing") << binary_plist(nullptr) << false;
        // Twenty bytes keep the start of the binary format but cut off the 32-byte trailer that a
        // reader needs to find the objects.
        QTest::newRow("truncated binary") << binary_plist("녹음합니다").left(20) << false;
        QTest::newRow("not a list") << QByteArray("NSMicrophoneUsageDescription = yes") << false;
        QTest::newRow("empty file") << QByteArray() << false;
        // The key's name occurs here as plain text inside an array. Searching the bytes for the
        // name would accept it; reading the structure must not.
        QTest::newRow("array at the top")
            << QByteArray("<plist version=\"1.0\"><array><string>NSMicrophoneUsageDescription</string>"
                          "</array></plist>")
            << false;
    }

    void property_list_values()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, usable);
        QCOMPARE(tkl::property_list_has_text(data, QStringLiteral("NSMicrophoneUsageDescription")), usable);
    }

    // The Info.plist that the build writes for the macOS bundle.
    void built_bundle_property_list()
    {
        // Stays null if the data does not parse, which the check below turns into a failure.
        plist_t root = nullptr;
        const QByteArray data = built_info_plist();
        plist_from_xml(data.constData(), uint32_t(data.size()), &root);
        QVERIFY(root);
        // The checks below return early on failure, so the tree is released by this owner and not
        // by a call at the end.
        const std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
        // A missing key and a value that is not a string both give an empty result, which then
        // fails the comparison. The item still belongs to the tree; the string is a separate
        // allocation, and freeing a null pointer is harmless.
        const auto text = [&](const char *key) {
            plist_t item = plist_dict_get_item(root, key);
            char *value = nullptr;
            if (item && plist_get_node_type(item) == PLIST_STRING)
                plist_get_string_val(item, &value);
            const QString result = value ? QString::fromUtf8(value) : QString();
            std::free(value);
            return result;
        };
        QCOMPARE(text("CFBundleExecutable"), QStringLiteral("TarnwickLabQK"));
        // Needs at least two parts made of letters and joined by dots, the first in lower case:
        // "org.example" matches, while "example" or a part with a digit does not.
        QVERIFY(text("CFBundleIdentifier")
                    .contains(QRegularExpression(QStringLiteral("^[a-z]+(\\.[A-Za-z]+)+$"))));
        QCOMPARE(text("CFBundleVersion"), QStringLiteral(TKL_PROJECT_VERSION));
        QCOMPARE(text("CFBundleShortVersionString"), QStringLiteral(TKL_PROJECT_VERSION));
        QCOMPARE(text("LSMinimumSystemVersion"), QStringLiteral(TKL_MACOS_MINIMUM));
        QCOMPARE(text("CFBundleIconFile"), QStringLiteral("TarnwickLabQK.icns"));
        QVERIFY(text("NSMicrophoneUsageDescription").contains(QStringLiteral("마이크")));
    }

    void bundle_property_list_is_found_beside_macos_folder()
    {
        const QString contents = _bundle_root->filePath(QStringLiteral("TarnwickLabQK.app/Contents"));
        // Found from the executable's path, one folder up from MacOS, even though no executable
        // exists there.
        QCOMPARE(tkl::bundle_info_plist_path(executable()), std::optional<QString>(contents + "/Info.plist"));
        QCOMPARE(tkl::bundle_info_plist_path(_bundle_root->filePath("bin/TarnwickLabQK")), std::nullopt);
        QCOMPARE(tkl::bundle_info_plist_path(QString()), std::nullopt);
        QVERIFY(QFile::remove(contents + "/Info.plist"));
        QVERIFY(QDir().mkpath(contents + "/Info.plist")); // a folder does not count
        QCOMPARE(tkl::bundle_info_plist_path(executable()), std::nullopt);
    }

    void microphone_request_needs_the_usage_description_data()
    {
        QTest::addColumn<QByteArray>("info_plist"); // empty: no file
        QTest::addColumn<bool>("asks");
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("xml") << xml_plist(QStringLiteral(
                                    "<key>NSMicrophoneUsageDescription</key><string>녹음</string>"))
                             << true;
        QTest::newRow("binary") << binary_plist("녹음") << true;
        // Ties the build's output to the runtime check: if the build stopped writing a usable
        // description, this row would no longer see a request.
        QTest::newRow("the bundle's own, as built") << built_info_plist() << true;
        QTest::newRow("not text") << xml_plist(
                                         QStringLiteral("<key>NSMicrophoneUsageDescription</key><array/>"))
                                  << false;
        QTest::newRow("only white space")
            << xml_plist(QStringLiteral("<key>NSMicrophoneUsageDescription</key><string>  </string>"))
            << false;
    }

    void microphone_request_needs_the_usage_description()
    {
        QFETCH(QByteArray, info_plist);
        QFETCH(bool, asks);
        if (info_plist.isEmpty())
            QVERIFY(QFile::remove(_bundle_root->filePath("TarnwickLabQK.app/Contents/Info.plist")));
        else
            write_info_plist(info_plist);

        int completions = 0;
        // Both outcomes return false and call no completion: a request still waits for its answer,
        // and a skipped one has none. The two are told apart below by the stored request and the
        // log.
        QVERIFY(!tkl::request_microphone_access([&](PermissionStatus) { ++completions; }));
        QCOMPARE(completions, 0);
        if (asks) {
            QCOMPARE(_microphone->requests.size(), 1u);
            QCOMPARE(log_messages(), QStringList{"requesting Microphone permission"});
        } else {
            // The description is looked at before the microphone is, so a bundle without one does
            // not even reach the status check.
            QCOMPARE(_microphone->checks, 0);
            QCOMPARE(log_messages(),
                     QStringList{"microphone request skipped: NSMicrophoneUsageDescription missing"});
        }
    }

    void unpackaged_run_never_asks_for_the_microphone()
    {
        use_system(QStringLiteral("Darwin"), false);
        QVERIFY(!tkl::is_packaged_app());
        int completions = 0;
        QVERIFY(!tkl::request_microphone_access([&](PermissionStatus) { ++completions; }));
        QCOMPARE(completions, 0);
        QCOMPARE(_microphone->checks, 0);
        // Unlike a bundle that lacks the description, an unpackaged run is passed over without a
        // log entry.
        QCOMPARE(log_messages(), QStringList());
        // The screen gate still checks and asks.
        QVERIFY(!tkl::require_screen_permission().proceed);
        QCOMPARE(_cg.requests(), 1);
    }

    void microphone_request_follows_the_status()
    {
        QList<PermissionStatus> answers;
        const auto collect = [&](PermissionStatus s) { answers << s; };

        _microphone->status = PermissionStatus::Granted;
        QCOMPARE(tkl::microphone_permission_status(), PermissionStatus::Granted);
        QVERIFY(tkl::request_microphone_access(collect));
        QCOMPARE(answers, QList<PermissionStatus>{PermissionStatus::Granted});
        QCOMPARE(opened(), QStringList());

        // Denied earlier: the Microphone pane opens at once, then the answer.
        answers.clear();
        _microphone->status = PermissionStatus::Denied;
        // False although the completion has run: the return value says whether access is granted,
        // not whether an answer was given.
        QVERIFY(!tkl::request_microphone_access(collect));
        QCOMPARE(answers, QList<PermissionStatus>{PermissionStatus::Denied});
        QCOMPARE(opened(), QStringList{OLD_MICROPHONE_PANE});

        // Undetermined: asked; the answer arrives later and is logged.
        answers.clear();
        _microphone->status = PermissionStatus::Undetermined;
        QVERIFY(!tkl::request_microphone_access(collect));
        QVERIFY(tkl::microphone_request_pending());
        QCOMPARE(answers, QList<PermissionStatus>());
        // The callback has no argument, so the code has to check the status again when it fires.
        // Setting it first is what makes the answer Granted.
        _microphone->status = PermissionStatus::Granted;
        _microphone->requests.at(0)();
        QCOMPARE(answers, QList<PermissionStatus>{PermissionStatus::Granted});
        QVERIFY(!tkl::microphone_request_pending());
        QCOMPARE(log_messages(),
                 (QStringList{"requesting Microphone permission", "microphone permission result: Granted"}));
        QCOMPARE(_microphone->requests.size(), 1u);
    }

    void microphone_answer_without_completion_and_with_a_failing_one()
    {
        _microphone->status = PermissionStatus::Undetermined;
        QVERIFY(!tkl::request_microphone_access());
        _microphone->status = PermissionStatus::Denied;
        _microphone->requests.at(0)();
        QVERIFY(!tkl::microphone_request_pending());

        _microphone->status = PermissionStatus::Undetermined;
        QVERIFY(!tkl::request_microphone_access(
            [](PermissionStatus) { throw std::runtime_error("handler failed"); }));
        QVERIFY(tkl::microphone_request_pending());
        // The handler's exception comes out through the callback to whoever delivers the answer;
        // the request must still stop counting as pending, or it would look unanswered from then
        // on.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, _microphone->requests.at(1)());
        QVERIFY(!tkl::microphone_request_pending()); // dropped all the same
        // The status was left at Undetermined for the second request, so its entry differs from
        // the first one's, and it is written although the handler threw.
        QCOMPARE(log_messages().count(QStringLiteral("microphone permission result: Undetermined")), 1);
        QCOMPARE(log_messages().count(QStringLiteral("microphone permission result: Denied")), 1);
    }

    void microphone_failures_are_logged()
    {
        _microphone->fail_check = true;
        // A failing check is reported as Undetermined, not as a refusal. The two entry points log
        // it under different messages, "status error" here and "check error" for the request.
        QCOMPARE(tkl::microphone_permission_status(), PermissionStatus::Undetermined);
        QVERIFY(!tkl::request_microphone_access());
        _microphone->fail_check = false;
        _microphone->fail_request = true;
        QVERIFY(!tkl::request_microphone_access());
        // The platform took no callback, so a request left pending here could not be ended by any
        // answer.
        QVERIFY(!tkl::microphone_request_pending());
        QCOMPARE(log_messages(),
                 (QStringList{"microphone status error", "microphone check error",
                              "requesting Microphone permission", "microphone request error"}));
        QVERIFY(read_lines(tkl::permissions_log_path())
                    .contains(QStringLiteral("std::runtime_error: request failed")));
    }

    void skip_flag_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("skipped on Linux") << "Linux" << true;
        // The skip applies with and without macOS, and both rows expect the log entry.
        QTest::newRow("skipped on macOS") << "Darwin" << true;
        QTest::newRow("run on macOS") << "Darwin" << false;
    }

    void skip_flag()
    {
        QFETCH(QString, os);
        QFETCH(bool, skipped);
        use_system(os, true, skipped);
        tkl::MacOSPermissionCoordinator coordinator(nullptr);
        coordinator.begin();
        // Without the flag, begin() writes nothing yet; it just queues the first step at 900.
        QCOMPARE(log_messages(),
                 skipped ? QStringList{"startup permission flow skipped by environment"} : QStringList());
        QCOMPARE(_timers.pending_delays(), skipped ? QList<int>() : QList<int>{900});
    }

    void startup_when_nothing_is_granted()
    {
        // With access denied earlier, the microphone step opens its settings pane instead of
        // asking.
        _microphone->status = PermissionStatus::Denied;
        QObject window;
        auto *coordinator = tkl::install_startup_permission_flow(&window);
        QCOMPARE(coordinator->parent(), &window);
        QCOMPARE(_timers.pending_delays(), QList<int>{900});
        QCOMPARE(_cg.preflights(), 0);

        QCOMPARE(_timers.run_next(), 900); // screen prompt
        QCOMPARE(_cg.requests(), 1);
        // Both follow-up steps are queued at 900, so they fall due at 1450 and 3300. The pane
        // opens well before the microphone step.
        QCOMPARE(_timers.pending_delays(), (QList<int>{550, 2400}));

        QCOMPARE(_timers.run_next(), 1450); // Screen Recording pane
        QCOMPARE(opened(), QStringList{OLD_SCREEN_PANE});
        QCOMPARE(_microphone->checks, 0);

        QCOMPARE(_timers.run_next(), 3300); // microphone step: denied before, so its pane
        QCOMPARE(_microphone->checks, 1);
        QCOMPARE(opened(), (QStringList{OLD_SCREEN_PANE, OLD_MICROPHONE_PANE}));
        QVERIFY(_timers.queue.empty());
        // Opening the two panes adds no entry; the request for the screen is all that is logged.
        QCOMPARE(log_messages(), QStringList{"requesting ScreenCapture permission"});
    }

    void startup_when_the_prompt_grants_the_screen()
    {
        _cg.set_grant_on_request(true);
        tkl::MacOSPermissionCoordinator coordinator(nullptr);
        coordinator.begin();
        QCOMPARE(_timers.run_next(), 900);
        // The microphone step keeps the long delay even though the prompt granted access, since a
        // prompt was shown.
        QCOMPARE(_timers.pending_delays(), QList<int>{2400}); // no pane
        QCOMPARE(_timers.run_next(), 3300);
        QCOMPARE(_microphone->requests.size(), 1u);
    }

    void startup_when_the_screen_is_granted()
    {
        _cg.set_granted(true);
        tkl::MacOSPermissionCoordinator coordinator(nullptr);
        coordinator.begin();
        QCOMPARE(_timers.run_next(), 900);
        QCOMPARE(log_messages(), QStringList{"ScreenCapture permission already granted"});
        QCOMPARE(_cg.requests(), 0);
        // With no prompt to wait for, the microphone step comes after 600 instead of 2400, at 900
        // + 600 = 1500.
        QCOMPARE(_timers.pending_delays(), QList<int>{600});
        QCOMPARE(_timers.run_next(), 1500); // microphone prompt
        QCOMPARE(_microphone->requests.size(), 1u);
        QVERIFY(_timers.queue.empty());
    }

    void startup_of_an_unpackaged_run_does_nothing()
    {
        use_system(QStringLiteral("Darwin"), false);
        tkl::MacOSPermissionCoordinator coordinator(nullptr);
        coordinator.begin();
        QVERIFY(_timers.queue.empty());
        QCOMPARE(log_messages(), QStringList());
    }

    void startup_steps_stop_with_the_window()
    {
        auto window = std::make_unique<QObject>();
        tkl::install_startup_permission_flow(window.get());
        // Destroys the coordinator too, as it is the window's child. The queued entry stays in the
        // fake queue, but its context is gone, so run_next() drops the work.
        window.reset();
        _timers.run_next();
        QCOMPARE(_cg.preflights(), 0);
    }

    void startup_runs_on_real_timers()
    {
        // The same sequence with Qt's own single-shot timers.
        tkl::PermissionSystem system = tkl::permission_system();
        // An empty scheduler selects Qt's own timers.
        system.schedule = {};
        tkl::ScopedPermissionSystem real_timers(system);
        // Takes the shorter path, so the request is due after about 1.5 seconds, within the five
        // seconds that QTRY_COMPARE waits by default while it runs the event loop.
        _cg.set_granted(true);
        QObject window;
        tkl::install_startup_permission_flow(&window);
        QTRY_COMPARE(_microphone->requests.size(), 1u);
        QCOMPARE(log_messages(), (QStringList{"ScreenCapture permission already granted",
                                              "requesting Microphone permission"}));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included after it.
TKL_TEST_MAIN(TestPermissions)
#include "test_permissions.moc"
