// The command line: how arguments are read, and what the built program says
// and returns for --help, --version and a wrong command line, with no display.
#include "main/command_line.h"

#include "support/commands.h"
#include "support/test_env.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

using namespace tkl;

namespace
{

struct Run {
    int status = -1;
    QString out;
    QString err;
};

// The built program with `arguments`, without a display.
Run run_program(const QStringList &arguments, const QProcessEnvironment &extra = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const QString &key : extra.keys())
        environment.insert(key, extra.value(key));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TKL_APP_EXE), arguments);
    if (!program.waitForFinished(60000))
        return {};
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
            QString::fromUtf8(program.readAllStandardOutput()),
            QString::fromUtf8(program.readAllStandardError())};
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void arguments_data()
    {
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
        QTest::newRow("Qt's options are Qt's")
            << QStringList{"-platform", "xcb", "--stop"} << run << "stop_recording";
        QTest::newRow("help wins") << QStringList{"--stop", "--help"} << int(CommandLine::Kind::help) << "";
        QTest::newRow("-h") << QStringList{"-h"} << int(CommandLine::Kind::help) << "";
        QTest::newRow("version") << QStringList{"--version"} << int(CommandLine::Kind::version) << "";
        QTest::newRow("no target") << QStringList{"--capture"} << usage << "";
        QTest::newRow("unknown target") << QStringList{"--record", "screen"} << usage << "";
        QTest::newRow("target of the next option") << QStringList{"--capture", "--stop"} << usage << "";
        QTest::newRow("two commands") << QStringList{"--pause", "--stop"} << usage << "";
        QTest::newRow("unknown option") << QStringList{"--quit"} << usage << "";
        QTest::newRow("value on a plain option") << QStringList{"--stop=now"} << usage << "";
        QTest::newRow("a word") << QStringList{"capture"} << usage << "";
    }
    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, kind);
        QFETCH(QString, action);
        const CommandLine line = parse_command_line(arguments);
        QCOMPARE(int(line.kind), kind);
        QCOMPARE(line.action, action);
        QCOMPARE(line.error.isEmpty(), kind != int(CommandLine::Kind::usage_error));
    }

    void help_and_version_need_no_display()
    {
        const Run help = run_program({QStringLiteral("--help")});
        QCOMPARE(help.status, 0);
        QVERIFY(help.out.startsWith(QStringLiteral("사용법: TarnwickLabQK")));
        for (const char *option : {"--capture full|area|window", "--record full|area|window", "--pause",
                                   "--stop", "--show", "--settings", "--shortcuts", "--version"})
            QVERIFY2(help.out.contains(QLatin1String(option)), option);
        // Every exit status is explained.
        for (const int status : {0, 1, 2, 3, 4, 22})
            QVERIFY2(help.out.contains(QStringLiteral("\n  %1  ").arg(status, -2)),
                     qPrintable(QString::number(status)));
        QCOMPARE(help.err, QString());

        const Run version = run_program({QStringLiteral("--version")});
        QCOMPARE(version.status, 0);
        QCOMPARE(version.out, QStringLiteral("TarnwickLabQK 1.4.2\n"));
    }

    void a_wrong_command_line_is_status_2()
    {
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
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther));
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        const Run stop = run_program({QStringLiteral("--stop")}, extra);
        QCOMPARE(stop.status, 4);
        QVERIFY2(stop.err.contains(folder), qPrintable(stop.err));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/socket")));
    }
};

TKL_TEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
