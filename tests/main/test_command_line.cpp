// The command line: how arguments are read, and what the built program says
// and returns for --help, --version and a wrong command line, with no display.
#include "main/command_line.h"
#include "main/command_server.h"

#include "support/commands.h"
#include "support/test_env.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

using namespace tkl;

namespace
{

struct Run {
    // Stays -1 when the program did not start, did not end in time or crashed, so it cannot be
    // mistaken for a normal exit.
    int status = -1;
    QString out;
    QString err;
};

// The built program with `arguments`, without a display.
Run run_program(const QStringList &arguments, const QProcessEnvironment &extra = {})
{
    // Starts from the test's own environment and takes out what could lead Qt to a display, so the
    // result is the same on a desktop and on a bare machine. `extra` goes in last and therefore
    // overrides what was inherited or removed.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const QString &key : extra.keys())
        environment.insert(key, extra.value(key));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TKL_APP_EXE), arguments);
    // The early return gives a Run with status -1 and empty texts, which fails the callers' first
    // comparison.
    if (!program.waitForFinished(60000))
        return {};
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
            QString::fromUtf8(program.readAllStandardOutput()),
            QString::fromUtf8(program.readAllStandardError())};
}

} // namespace

// The table tests call parse_command_line and clip_to_screens in this process; the tests after
// them launch the built program through run_program and check its status and output. Qt Test pairs
// a slot with the one of the same name ending in _data, so the two must be renamed together, and
// the column names must match the QFETCH names.
class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void arguments_data()
    {
        // Each row gives the arguments, the kind expected and the action expected. The action is
        // empty for help, version, usage errors and runs that name no command.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("action");
        const int run = int(CommandLine::Kind::run);
        const int usage = int(CommandLine::Kind::usage_error);
        QTest::newRow("nothing") << QStringList{} << run << "";
        QTest::newRow("capture full") << QStringList{"--capture", "full"} << run << "capture_full";
        QTest::newRow("capture=area") << QStringList{"--capture=area"} << run << "capture_area";
        QTest::newRow("record window") << QStringList{"--record", "window"} << run << "record_window";
        QTest::newRow("pause") << QStringList{"--pause"} << run << "pause_recording";
        QTest::newRow("stop") << QStringList{"--stop"} << run << "stop_recording";
        QTest::newRow("show") << QStringList{"--show"} << run << "show";
        QTest::newRow("settings") << QStringList{"--settings"} << run << "settings";
        QTest::newRow("shortcuts") << QStringList{"--shortcuts"} << run << "shortcuts";
        // Qt's option is passed over together with its value: "xcb" must not be refused as a stray
        // word.
        QTest::newRow("Qt's options are Qt's")
            << QStringList{"-platform", "xcb", "--stop"} << run << "stop_recording";
        // Help takes precedence even when a valid command stands before it.
        QTest::newRow("help wins") << QStringList{"--stop", "--help"} << int(CommandLine::Kind::help) << "";
        QTest::newRow("-h") << QStringList{"-h"} << int(CommandLine::Kind::help) << "";
        QTest::newRow("version") << QStringList{"--version"} << int(CommandLine::Kind::version) << "";
        QTest::newRow("no target") << QStringList{"--capture"} << usage << "";
        QTest::newRow("unknown target") << QStringList{"--record", "screen"} << usage << "";
        // The option that follows must not be swallowed as the missing target.
        QTest::newRow("target of the next option") << QStringList{"--capture", "--stop"} << usage << "";
        QTest::newRow("two commands") << QStringList{"--pause", "--stop"} << usage << "";
        QTest::newRow("unknown option") << QStringList{"--quit"} << usage << "";
        QTest::newRow("value on a plain option") << QStringList{"--stop=now"} << usage << "";
        QTest::newRow("a word") << QStringList{"capture"} << usage << "";
        // A run with no action: the path is delivered in saved_path instead, which arguments()
        // checks separately.
        QTest::newRow("saved file to show") << QStringList{"--show-saved", "/tmp/a.png"} << run << "";
        QTest::newRow("no saved file") << QStringList{"--show-saved"} << usage << "";
        // The form with = is read as well, so the refusal here comes from combining the file with
        // a command.
        QTest::newRow("saved file and a command")
            << QStringList{"--show-saved=/tmp/a.png", "--stop"} << usage << "";
        // --edit may stand before the command it belongs to. It goes with a capture, and the next
        // two rows refuse it with a recording and on its own.
        QTest::newRow("edit a capture")
            << QStringList{"--edit", "--capture", "window"} << run << "capture_window";
        QTest::newRow("edit a recording") << QStringList{"--record", "full", "--edit"} << usage << "";
        QTest::newRow("edit alone") << QStringList{"--edit"} << usage << "";
    }
    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, kind);
        QFETCH(QString, action);
        const int run_kind = int(CommandLine::Kind::run);
        const CommandLine line = parse_command_line(arguments);
        QCOMPARE(int(line.kind), kind);
        QCOMPARE(line.action, action);
        // Checks both directions: a usage error must come with a message, and every other kind
        // must come without one.
        QCOMPARE(line.error.isEmpty(), kind != int(CommandLine::Kind::usage_error));
        // The table has no column for the path, so each accepted row with --show-saved has to use
        // /tmp/a.png.
        if (kind == run_kind && arguments.contains(QStringLiteral("--show-saved")))
            QCOMPARE(line.saved_path, QStringLiteral("/tmp/a.png"));
        // A refused line must leave the flag unset, even though --edit was among its arguments, as
        // in "--record full --edit".
        QCOMPARE(line.options.edit, line.error.isEmpty() && arguments.contains(QStringLiteral("--edit")));
    }

    // `--region WxH+X+Y`: four unsigned numbers, a size of at least 1x1, edges
    // that fit an int, and only with an area command.
    void region_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QRect>("region"); // null for a usage error
        // Keeps the command valid, so that in the rows built with it the region's value alone
        // decides the outcome.
        const auto capture = [](const QString &value) {
            return QStringList{"--capture", "area", "--region", value};
        };
        // The text gives the size first and the QRect the position first: 200x100+10+20 becomes
        // QRect(10, 20, 200, 100).
        QTest::newRow("capture") << capture("200x100+10+20") << "capture_area" << QRect(10, 20, 200, 100);
        QTest::newRow("record, =, before")
            << QStringList{"--region=1x1+0+0", "--record=area"} << "record_area" << QRect(0, 0, 1, 1);
        // Leading zeros do not switch to octal: 0640 is 640 and 007 is 7.
        QTest::newRow("leading zeros")
            << capture("0640x0480+007+0") << "capture_area" << QRect(7, 0, 640, 480);
        // The right edge is 1 + 2147483646 = 2147483647, the largest int. The bad value
        // 2147483647x1+1+0 below goes one past it.
        QTest::newRow("largest edge")
            << capture("2147483646x1+1+0") << "capture_area" << QRect(1, 0, 2147483646, 1);
        // A default QRect is null, which region() takes as the sign to expect a usage error.
        const QRect bad;
        // These cover missing and surplus parts, a capital X, signs, spaces, fractions,
        // hexadecimal, full-width digits, empty sizes and overflow. The overflow rows differ:
        // 2147483648 is too large for an int by itself, twenty nines are too large for 64 bits
        // too, and 1x2147483647+0+1 has numbers that fit but a bottom edge of 2147483648.
        for (const char *value : {"",
                                  "200x100",
                                  "200x100+10",
                                  "200x100+10+20+30",
                                  "200X100+10+20",
                                  "200x100-10+20",
                                  "200x100+-10+20",
                                  "200x100++10+20",
                                  "-200x100+10+20",
                                  "+200x100+10+20",
                                  "200x+100+10+20",
                                  " 200x100+10+20",
                                  "200x100+10+20 ",
                                  "200x100+1.5+20",
                                  "200x100+0x10+20",
                                  "２００x100+10+20",
                                  "0x100+10+20",
                                  "200x0+10+20",
                                  "0x0+0+0",
                                  "2147483648x1+0+0",
                                  "99999999999999999999x1+0+0",
                                  "1x1+2147483648+0",
                                  "2147483647x1+1+0",
                                  "1x2147483647+0+1",
                                  "axb+c+d"})
            QTest::newRow(value) << capture(QString::fromUtf8(value)) << "" << bad;
        QTest::newRow("no value") << QStringList{"--capture", "area", "--region"} << "" << bad;
        // --region may not take the next option as its value, even though a complete area command
        // would otherwise follow.
        QTest::newRow("the next option as value")
            << QStringList{"--region", "--capture", "area"} << "" << bad;
        // Refused although both values are the same, so repeating the option is the error, not a
        // conflict.
        QTest::newRow("twice") << QStringList{"--capture", "area",     "--region",
                                              "2x2+0+0",   "--region", "2x2+0+0"}
                               << "" << bad;
        QTest::newRow("without a command") << QStringList{"--region", "2x2+0+0"} << "" << bad;
        QTest::newRow("with full") << QStringList{"--capture", "full", "--region", "2x2+0+0"} << "" << bad;
        QTest::newRow("with window") << QStringList{"--record", "window", "--region", "2x2+0+0"} << "" << bad;
        QTest::newRow("with stop") << QStringList{"--stop", "--region", "2x2+0+0"} << "" << bad;
    }
    void region()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, action);
        QFETCH(QRect, region);
        const CommandLine line = parse_command_line(arguments);
        if (region.isNull()) {
            QCOMPARE(line.kind, CommandLine::Kind::usage_error);
            // The message has to name --region, so a line refused for some unrelated reason does
            // not pass.
            QVERIFY(line.error.contains(QStringLiteral("--region")));
            return;
        }
        QCOMPARE(line.kind, CommandLine::Kind::run);
        QCOMPARE(line.action, action);
        // Compares with a filled optional, so a region that was dropped fails as well as a wrong
        // one.
        QCOMPARE(line.region, std::optional<QRect>(region));
    }

    // `--delay N` and the clipboard choices: only with a capture, each once,
    // the delay a whole number of seconds up to a minute.
    void capture_options_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("delay");     // -1: not given
        QTest::addColumn<QString>("after"); // "error": a usage error
        QTest::newRow("delay") << QStringList{"--capture", "full", "--delay", "3"} << 3 << "";
        QTest::newRow("delay=, before") << QStringList{"--delay=10", "--capture=window"} << 10 << "";
        // Zero is a delay that was given and must arrive as 0, unlike a missing --delay, which
        // leaves the option unset.
        QTest::newRow("no delay at all") << QStringList{"--capture", "area", "--delay", "0"} << 0 << "";
        QTest::newRow("a minute") << QStringList{"--capture", "full", "--delay", "60"} << 60 << "";
        QTest::newRow("save only") << QStringList{"--capture", "full", "--no-clipboard"} << -1 << "save_only";
        QTest::newRow("clipboard only, delayed")
            << QStringList{"--clipboard-only", "--capture", "area", "--delay", "5"} << 5 << "copy_only";
        // 61 is one past the limit that the row "a minute" accepts. The brackets in the row name
        // keep the empty value visible in the test output.
        for (const char *bad : {"61", "-1", "3s", "1.5", "", "３"})
            QTest::newRow(qPrintable(QStringLiteral("delay [%1]").arg(QString::fromUtf8(bad))))
                << QStringList{"--capture", "full", "--delay", QString::fromUtf8(bad)} << -1 << "error";
        QTest::newRow("delay twice") << QStringList{"--capture", "full", "--delay", "3", "--delay", "5"} << -1
                                     << "error";
        // The two choices exclude each other, so neither may quietly win.
        QTest::newRow("both clipboard choices")
            << QStringList{"--capture", "full", "--no-clipboard", "--clipboard-only"} << -1 << "error";
        QTest::newRow("delay with a recording")
            << QStringList{"--record", "full", "--delay", "3"} << -1 << "error";
        QTest::newRow("clipboard with stop") << QStringList{"--stop", "--no-clipboard"} << -1 << "error";
        QTest::newRow("delay alone") << QStringList{"--delay", "3"} << -1 << "error";
    }
    void capture_options()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, delay);
        QFETCH(QString, after);
        const CommandLine line = parse_command_line(arguments);
        // The `after` column doubles as the marker for refused rows; their delay of -1 is not
        // compared.
        if (after == QLatin1String("error")) {
            QCOMPARE(line.kind, CommandLine::Kind::usage_error);
            QVERIFY2(line.error.contains(QStringLiteral("--")), qPrintable(line.error));
            return;
        }
        QCOMPARE(line.kind, CommandLine::Kind::run);
        // Translates the table's -1 into an unset optional, so that 0 and "not given" stay
        // distinct.
        QCOMPARE(line.options.delay, delay < 0 ? std::nullopt : std::optional<int>(delay));
        QCOMPARE(line.options.after, after);
    }

    // A given region is cut to the screens; one on none of them is refused.
    void region_on_the_screens_data()
    {
        QTest::addColumn<QRect>("region");
        QTest::addColumn<QRect>("clipped"); // null when refused
        QTest::newRow("inside") << QRect(10, 20, 200, 100) << QRect(10, 20, 200, 100);
        QTest::newRow("across both") << QRect(1800, 500, 300, 100) << QRect(1800, 500, 300, 100);
        // The right edge 3700 + 400 = 4100 is cut to 3840, leaving 140, and the bottom 800 + 400 =
        // 1200 is cut to 900, leaving 100.
        QTest::newRow("over the right edge") << QRect(3700, 800, 400, 400) << QRect(3700, 800, 140, 100);
        // At y 1000 the right screen has already ended, so just the left screen's share remains:
        // 1920 - 1800 = 120 wide. Cutting to the rectangle around both screens would wrongly keep
        // all 300.
        QTest::newRow("partly under the short screen")
            << QRect(1800, 1000, 300, 50) << QRect(1800, 1000, 120, 50);
        QTest::newRow("beyond") << QRect(4000, 0, 100, 100) << QRect();
        // Lies within the 3840 x 1080 rectangle around both screens, but on neither of them.
        QTest::newRow("in the gap under the short screen") << QRect(2000, 950, 100, 100) << QRect();
        // The right screen's last column is 3839, so a region that starts at 3840 shares no pixel
        // with it.
        QTest::newRow("touching the edge only") << QRect(3840, 0, 10, 10) << QRect();
    }
    void region_on_the_screens()
    {
        QFETCH(QRect, region);
        QFETCH(QRect, clipped);
        // Two screens side by side, the right one shorter.
        const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 900)};
        const std::optional<QRect> result = clip_to_screens(region, screens);
        // Whether there is a result is settled first, so the value is read only when one exists.
        QCOMPARE(result.has_value(), !clipped.isNull());
        if (result)
            QCOMPARE(*result, clipped);
    }

    // The statuses are looked for at the start of a line, padded to two characters: 0 must be
    // followed by three spaces and 22 by two, which keeps the explanations in one column.
    void help_and_version_need_no_display()
    {
        const Run help = run_program({QStringLiteral("--help")});
        QCOMPARE(help.status, 0);
        QVERIFY(help.out.startsWith(QStringLiteral("사용법: TarnwickLabQK")));
        for (const char *option :
             {"--capture full|area|window", "--record full|area|window", "--region WxH+X+Y", "--pause",
              "--stop", "--show", "--settings", "--shortcuts", "--version"})
            QVERIFY2(help.out.contains(QLatin1String(option)), option);
        // Every exit status is explained.
        for (const int status : {0, 1, 2, 3, 4, 22})
            QVERIFY2(help.out.contains(QStringLiteral("\n  %1  ").arg(status, -2)),
                     qPrintable(QString::number(status)));
        // Help belongs on standard output alone, so even a warning about the absent display would
        // fail here.
        QCOMPARE(help.err, QString());

        const Run version = run_program({QStringLiteral("--version")});
        QCOMPARE(version.status, 0);
        // Compares the whole output with its line end, so a new version number has to be entered
        // here too.
        QCOMPARE(version.out, QStringLiteral("TarnwickLabQK 1.4.2\n"));
    }

    void a_wrong_command_line_is_status_2()
    {
        // "screen" is no target. The message must list the accepted ones on standard error, while
        // standard output stays empty.
        const Run wrong = run_program({QStringLiteral("--capture"), QStringLiteral("screen")});
        QCOMPARE(wrong.status, 2);
        QCOMPARE(wrong.out, QString());
        QVERIFY2(wrong.err.contains(QStringLiteral("full, area, window")), qPrintable(wrong.err));
    }

    void a_runtime_folder_others_can_enter_is_refused()
    {
        QTemporaryDir runtime;
        const QString folder = runtime.filePath(QStringLiteral("tarnwicklabqk"));
        QVERIFY(QDir().mkdir(folder));
        // Set explicitly after mkdir, whose result depends on the umask. Others get read and enter
        // rights, which is what the program has to object to.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther));
        QProcessEnvironment extra;
        // Points the program at the prepared folder, which bears the name it looks for under the
        // runtime directory.
        extra.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        const Run stop = run_program({QStringLiteral("--stop")}, extra);
        // The status has to be the one for this refusal, and the message has to name the folder so
        // that the user can find it.
        QCOMPARE(stop.status, 4);
        QVERIFY2(stop.err.contains(folder), qPrintable(stop.err));
        // A refused run must not leave a socket in a folder that others can enter.
        QVERIFY(!QFile::exists(folder + QStringLiteral("/socket")));
    }
};

TKL_TEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
