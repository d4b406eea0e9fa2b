// A user (or a script) drives the built TarnwickLabQK from a shell: a command
// starts the program when none runs, later commands reach the running one,
// results come back as the exit status, the saved file's path and a message,
// and bad messages on the program's socket leave it running.
#include "e2e_driver.h"
#include "support/commands.h"
#include "support/mounts.h"
#include "support/strings.h"
#include "support/test_env.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QImageReader>
#include <QLocalSocket>
#include <QPainter>

#include <csignal>

using namespace tkl::test;

namespace
{

const QRect SCREEN(0, 0, 1920, 1080);

// Runs a command to its end.
CommandOutcome run(const QStringList &arguments)
{
    Command command(arguments);
    command.finish();
    return command;
}

// The processes of the built program that this test started (they share its
// runtime folder) and that are alive now.
QList<qint64> program_processes()
{
    const QString exe = QFileInfo(QStringLiteral(TKL_APP_EXE)).canonicalFilePath();
    const QByteArray runtime = "XDG_RUNTIME_DIR=" + qgetenv("XDG_RUNTIME_DIR");
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != exe)
            continue;
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environment.open(QIODevice::ReadOnly) || !environment.readAll().split('\0').contains(runtime))
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z "))
            found << pid;
    }
    return found;
}

QString instance_folder()
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/tarnwicklabqk");
}

// The running instance's process id, from its lock file.
qint64 instance_pid()
{
    QFile lock(instance_folder() + QStringLiteral("/lock"));
    return lock.open(QIODevice::ReadOnly) ? lock.readAll().trimmed().toLongLong() : 0;
}

// The single path a command printed, with its file present.
QString printed_file(const CommandOutcome &command)
{
    const QString path = command.out.endsWith(QLatin1Char('\n')) ? command.out.chopped(1) : QString();
    return !path.contains(QLatin1Char('\n')) && QFileInfo(path).isFile() ? path : QString();
}

// Sends raw bytes to the running program's socket and returns its answer.
QByteArray send_raw(const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(instance_folder() + QStringLiteral("/socket"));
    if (!socket.waitForConnected(10000))
        return "not connected";
    socket.write(bytes);
    socket.waitForBytesWritten(10000);
    QByteArray answer;
    while (socket.waitForReadyRead(10000) || socket.bytesAvailable())
        answer += socket.readAll();
    return answer;
}

// Ends the program that a command started (SIGTERM, as a logout does), when
// one runs.
void end_started_program()
{
    if (const qint64 pid = instance_pid(); pid > 0 && program_processes().contains(pid)) {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        wait_for([&] { return !program_processes().contains(pid); }, 10000);
    }
}

// The program's window over the whole screen (a selector), if one is shown.
std::optional<AppWindow> selector_window()
{
    return window_covering(SCREEN);
}

} // namespace

class TestE2eCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void a_command_starts_the_program_and_the_next_reaches_it()
    {
        const QString save_dir = fresh_save_dir();
        const QImage desktop = desktop_pattern(SCREEN.size());
        paint_root(desktop);
        QVERIFY(program_processes().isEmpty());
        const auto close_program = qScopeGuard(end_started_program);

        // None runs: the command takes the screenshot, prints its path and
        // starts the program, which shows it as saved and copies it.
        Command first({QStringLiteral("--capture"), QStringLiteral("full")});
        QVERIFY(first.finish());
        QVERIFY2(first.status == 0, qPrintable(first.err));
        const QString first_path = printed_file(first);
        QVERIFY2(!first_path.isEmpty(), qPrintable(first.out));
        QCOMPARE(QFileInfo(first_path).absolutePath(), save_dir);
        QCOMPARE(QImage(first_path).convertToFormat(QImage::Format_RGB32), desktop);
        QVERIFY(wait_for([] { return main_window().has_value(); }, 30000));
        const qint64 pid = instance_pid();
        QCOMPARE(program_processes(), QList<qint64>{pid});
        QVERIFY(wait_for(
            [&] {
                return QImage::fromData(read_clipboard(QStringLiteral("image/png")), "PNG")
                           .convertToFormat(QImage::Format_RGB32) == desktop;
            },
            20000));

        // It runs: the next command goes to it.
        Command second({QStringLiteral("--capture"), QStringLiteral("full")});
        QVERIFY(second.finish());
        QVERIFY2(second.status == 0, qPrintable(second.err));
        const QString second_path = printed_file(second);
        QVERIFY(!second_path.isEmpty());
        QVERIFY(second_path != first_path);
        QCOMPARE(QImage(second_path).convertToFormat(QImage::Format_RGB32), desktop);
        QCOMPARE(program_processes(), QList<qint64>{pid});
        QCOMPARE(QDir(save_dir).entryList(QDir::Files).size(), 2);
    }

    // The user's stored settings hold even when their file can't be
    // rewritten (read-only for root too): the screenshot takes the stored
    // format, and the file stays as it was.
    void a_read_only_settings_file_is_used()
    {
        const QString save_dir = fresh_save_dir();
        paint_root(desktop_pattern(SCREEN.size()));
        const QString settings_path = QDir::homePath() + QStringLiteral("/TarnwickLabQK/settings.json");
        const QByteArray stored = "{\"image_format\": \"jpg\"}\n";
        QVERIFY(QDir().mkpath(QFileInfo(settings_path).absolutePath()));
        {
            QFile file(settings_path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                    file.write(stored) == stored.size());
        }
        const auto remove_settings = qScopeGuard([&] { QFile::remove(settings_path); });
        const ReadOnly read_only(settings_path);
        QVERIFY2(read_only.failure().isEmpty(), qPrintable(read_only.failure()));
        QVERIFY(!QFile(settings_path).open(QIODevice::Append));
        const auto close_program = qScopeGuard(end_started_program);

        Command shot({QStringLiteral("--capture"), QStringLiteral("full")});
        QVERIFY(shot.finish());
        QVERIFY2(shot.status == 0, qPrintable(shot.err));
        const QString path = printed_file(shot);
        QVERIFY2(path.endsWith(QStringLiteral(".jpg")), qPrintable(shot.out));
        QCOMPARE(QFileInfo(path).absolutePath(), save_dir);
        QFile image(path);
        QVERIFY(image.open(QIODevice::ReadOnly));
        QCOMPARE(image.read(3), QByteArray("\xFF\xD8\xFF"));
        QCOMPARE(QImageReader(path).format(), QByteArray("jpeg"));
        QFile settings(settings_path);
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QCOMPARE(settings.readAll(), stored);
    }

    void a_recording_cancelled_at_the_sound_question_answers_the_command()
    {
        const QString save_dir = fresh_save_dir();
        // System sound is on, and no sound server runs here.
        QDir().mkpath(QDir::homePath() + QStringLiteral("/TarnwickLabQK"));
        QFile settings(QDir::homePath() + QStringLiteral("/TarnwickLabQK/settings.json"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("{\"system_audio\": true}");
        settings.close();
        const auto restore = qScopeGuard([&] { settings.remove(); });
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        Command record({QStringLiteral("--record"), QStringLiteral("full")});
        std::optional<QString> question;
        QVERIFY(wait_for([&] { return (question = find_window(u8("^소리를 찾을 수 없음$"))).has_value(); },
                         60000));
        press_keys_in(*question, QStringLiteral("Escape")); // "취소"
        QVERIFY(record.finish());
        QCOMPARE(record.status, 3);
        QCOMPARE(record.err, u8("녹화를 취소했습니다.\n"));
        QVERIFY(wait_for([] { return main_window().has_value(); }, 20000));
        QVERIFY(files_in(save_dir).isEmpty());
        QVERIFY(app.close_when_idle());
    }

    void fifty_screenshots_asked_at_once_are_all_saved()
    {
        const QString save_dir = fresh_save_dir();
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        std::vector<std::unique_ptr<Command>> commands;
        for (int i = 0; i < 50; ++i)
            commands.push_back(
                std::make_unique<Command>(QStringList{QStringLiteral("--capture"), QStringLiteral("full")}));
        QStringList saved;
        for (const auto &command : commands) {
            QVERIFY(command->finish(300000));
            QVERIFY2(command->status == 0, qPrintable(command->err));
            const QString path = printed_file(*command);
            QVERIFY2(!path.isEmpty(), qPrintable(command->out));
            saved << path;
        }
        saved.removeDuplicates();
        QCOMPARE(saved.size(), 50);
        QCOMPARE(files_in(save_dir).size(), 50);
        QVERIFY(app.close_when_idle());
    }

    // A script gives the area with --region: no selector opens, the
    // screenshot is that part of the desktop, the recording that size.
    void an_area_given_on_the_command_line()
    {
        const QString save_dir = fresh_save_dir();
        const QImage desktop = desktop_pattern(SCREEN.size());
        paint_root(desktop);
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        const QRect area(10, 20, 200, 100);
        const CommandOutcome shot = run({QStringLiteral("--capture"), QStringLiteral("area"),
                                         QStringLiteral("--region"), QStringLiteral("200x100+10+20")});
        QVERIFY2(shot.status == 0, qPrintable(shot.err));
        const QString shot_path = printed_file(shot);
        QVERIFY2(shot_path.endsWith(QStringLiteral(".png")), qPrintable(shot.out));
        QCOMPARE(QImage(shot_path).convertToFormat(QImage::Format_RGB32), desktop.copy(area));

        // Past the screen's corner: the part on the screen.
        const CommandOutcome corner =
            run({QStringLiteral("--capture=area"), QStringLiteral("--region=300x200+1800+1000")});
        QVERIFY2(corner.status == 0, qPrintable(corner.err));
        QCOMPARE(QImage(printed_file(corner)).convertToFormat(QImage::Format_RGB32),
                 desktop.copy(QRect(1800, 1000, 120, 80)));

        // Off the screen, or not a rectangle: the usage status, a message and no file.
        for (const QString &bad : {QStringLiteral("100x100+1920+0"), QStringLiteral("100x0+10+10")}) {
            const CommandOutcome refused =
                run({QStringLiteral("--capture"), QStringLiteral("area"), QStringLiteral("--region"), bad});
            QCOMPARE(refused.status, 2);
            QCOMPARE(refused.out, QString());
            QVERIFY2(refused.err.contains(QStringLiteral("--region")), qPrintable(refused.err));
        }
        QCOMPARE(files_in(save_dir).size(), 2);

        const CommandOutcome record = run({QStringLiteral("--record"), QStringLiteral("area"),
                                           QStringLiteral("--region"), QStringLiteral("200x100+10+20")});
        QVERIFY2(record.status == 0, qPrintable(record.err));
        QVERIFY(wait_for([] { return control_bar().has_value(); }, 30000));
        QTest::qWait(1500);
        const CommandOutcome stop = run({QStringLiteral("--stop")});
        QVERIFY2(stop.status == 0, qPrintable(stop.err));
        const QString video = printed_file(stop);
        QVERIFY2(video.endsWith(QStringLiteral(".mp4")), qPrintable(stop.out));
        const QByteArray size = require_success(
            QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
             QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("stream=width,height"),
             QStringLiteral("-of"), QStringLiteral("csv=p=0"), video});
        QCOMPARE(size.trimmed(), QByteArray("200,100"));
        QVERIFY(app.close_when_idle());
    }

    void results_for_scripts_and_bad_messages()
    {
        const QString save_dir = fresh_save_dir();
        AppRun app;
        app.channels = QProcess::ForwardedOutputChannel; // its log lines are read here
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        // Nothing to stop.
        CommandOutcome idle = run({QStringLiteral("--stop")});
        QCOMPARE(idle.status, 1);
        QCOMPARE(idle.out, QString());
        QCOMPARE(idle.err, u8("진행 중인 녹화가 없습니다.\n"));

        // An area screenshot abandoned with Esc.
        const QRect corner(1900, 1060, 1, 1);
        const QImage before = grab_root(corner);
        Command abandoned({QStringLiteral("--capture"), QStringLiteral("area")});
        QVERIFY(wait_for([&] { return !main_window() && selector_window() && grab_root(corner) != before; },
                         30000));
        press_keys_in(selector_window()->id, QStringLiteral("Escape"));
        QVERIFY(abandoned.finish());
        QCOMPARE(abandoned.status, 3);
        QCOMPARE(abandoned.out, QString());
        QCOMPARE(abandoned.err, u8("영역 선택을 취소했습니다.\n"));
        QVERIFY(wait_for([] { return main_window().has_value(); }, 20000));
        QVERIFY(files_in(save_dir).isEmpty());

        // An area recording: the command returns once it records, --stop prints the MP4.
        Command record({QStringLiteral("--record"), QStringLiteral("area")});
        QVERIFY(wait_for([&] { return !main_window() && selector_window() && grab_root(corner) != before; },
                         30000));
        drag(QPoint(400, 300), QPoint(1000, 700));
        QVERIFY(record.finish());
        QVERIFY2(record.status == 0, qPrintable(record.err));
        QCOMPARE(record.out, QString());
        QVERIFY(wait_for([] { return control_bar().has_value(); }, 30000));
        CommandOutcome busy = run({QStringLiteral("--capture"), QStringLiteral("full")});
        QCOMPARE(busy.status, 1);
        QCOMPARE(busy.err, u8("녹화 중에는 캡처하거나 새 녹화를 시작할 수 없습니다.\n"));
        QTest::qWait(1500);
        // Pause and resume: each command returns once the recording has taken its new state.
        for (const char *step : {"pause", "resume"}) {
            const CommandOutcome toggled = run({QStringLiteral("--pause")});
            QVERIFY2(toggled.status == 0, qPrintable(QLatin1String(step) + QLatin1Char(' ') + toggled.err));
            QCOMPARE(toggled.out, QString());
        }
        QTest::qWait(1500);
        CommandOutcome stop = run({QStringLiteral("--stop")});
        QVERIFY2(stop.status == 0, qPrintable(stop.err));
        const QString video = printed_file(stop);
        QVERIFY2(video.endsWith(QStringLiteral(".mp4")), qPrintable(stop.out));
        QCOMPARE(QFileInfo(video).absolutePath(), save_dir);
        const MediaInfo media = probe_media(video);
        QCOMPARE(media.video_codec, QStringLiteral("h264"));
        QVERIFY2(media.duration > 1.0, qPrintable(QString::number(media.duration)));
        QCOMPARE(files_in(save_dir), QStringList{QFileInfo(video).fileName()});

        // Bad messages are refused, each with a log line, and the program carries on.
        for (const QByteArray &bad : {QByteArray("\x13\x37 garbage\n"), QByteArray(70000, 'x'),
                                      QByteArray("{\"action\":\"format_disk\"}\n")})
            QVERIFY2(send_raw(bad).contains("\"refused\""), bad.left(40).constData());
        QCOMPARE(app.program.state(), QProcess::Running);
        QString log;
        wait_for(
            [&] {
                log += QString::fromUtf8(app.program.readAllStandardError());
                return log.count(QStringLiteral("refused a message")) >= 3;
            },
            10000);
        QCOMPARE(log.count(QStringLiteral("refused a message")), 3);
        QVERIFY(log.contains(QStringLiteral("not a JSON object")));
        QVERIFY(log.contains(QStringLiteral("message too long")));
        QVERIFY(log.contains(QStringLiteral("unknown action")));

        // A second start without a command brings the running window to the front.
        QVERIFY(wait_for([] { return main_window().has_value(); }, 20000));
        const QRect frame = main_window()->rect;
        QImage cover(400, 300, QImage::Format_RGB32);
        cover.fill(Qt::red);
        QTemporaryDir dir;
        const QString cover_path = dir.filePath(QStringLiteral("cover.png"));
        QVERIFY(cover.save(cover_path));
        QProcess other;
        other.start(QStringLiteral("display"),
                    {QStringLiteral("-geometry"),
                     QStringLiteral("+%1+%2").arg(frame.left() + 500).arg(frame.top() + 300), cover_path});
        const auto close_other = qScopeGuard([&] {
            other.kill();
            other.waitForFinished(5000);
        });
        const QRect covered(frame.left() + 650, frame.top() + 450, 1, 1);
        QVERIFY(wait_for([&] { return grab_root(covered).pixel(0, 0) == qRgb(255, 0, 0); }, 20000));
        CommandOutcome again = run({});
        QCOMPARE(again.status, 0);
        QCOMPARE(again.out, QString());
        QVERIFY(wait_for([&] { return grab_root(covered).pixel(0, 0) != qRgb(255, 0, 0); }, 20000));
        QCOMPARE(program_processes(), QList<qint64>{app.program.processId()});
    }
};

TKL_TEST_MAIN_X11(TestE2eCommandLine, tkl::test::XDisplayOptions{})
#include "test_e2e_command_line.moc"
