#include "main/startup.h"

#include "config/paths.h"
#include "instance/instance_channel.h"
#include "instance/instance_server.h"
#include "instance/log.h"
#include "macos_permissions/macos_permission_coordinator.h"
#include "macos_permissions/permission_system.h"
#include "main/command_line.h"
#include "main/command_server.h"
#include "main/icons.h"
#include "main/log.h"
#include "main/main_window.h"
#include "main/quick_capture.h"
#include "main/widget_kit.h"
#include "platform/background.h"
#include "platform/error.h"
#include "platform/termination_signals.h"
#include "platform/ui_font.h"
#include "recorder/encoder_settings.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QImage>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <future>
#include <vector>

namespace tkl
{
namespace
{

QString asset_path(const QString &assets_dir, const QString &name)
{
    return QDir::cleanPath(assets_dir + QLatin1Char('/') + name);
}

// How long a new start waits for an instance that is starting up.
constexpr int INSTANCE_START_WAIT_MS = 60000;
constexpr int INSTANCE_POLL_MS = 20;

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

void print_line(std::FILE *stream, const QString &text)
{
    print(stream, text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n'));
}

// Sends `action` over `connection`, waits for the answer and reports it:
// the saved file's path on standard output, a failure's message on standard
// error. Returns the exit status.
int deliver(InstanceConnection &connection, const QString &action,
            const std::optional<QRect> &region = std::nullopt, const CaptureOptions &options = {})
{
    try {
        const InstanceReply reply = connection.exchange(action, region, options);
        if (reply.status == ReplyStatus::ok && !reply.path.isEmpty())
            print_line(stdout, reply.path);
        else if (reply.status != ReplyStatus::ok && !reply.message.isEmpty())
            print_line(stderr, reply.message);
        return exit_status_of(reply.status);
    } catch (const Error &error) {
        print_line(stderr, error.message());
        return EXIT_NO_INSTANCE;
    }
}

// Starts this program anew, with no command and detached from this process
// and its standard streams, so that a shell's `$(...)` around this process
// does not wait for it.
qint64 start_instance(const QStringList &arguments = {})
{
    QProcess program;
    program.setProgram(QCoreApplication::applicationFilePath());
    program.setArguments(arguments);
    program.setStandardInputFile(QProcess::nullDevice());
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    return program.startDetached(&pid) ? pid : 0;
}

// A command for the running instance: sent to it, or, when none runs, to
// the instance this process starts.
int send_to_instance(int argc, char **argv, InstanceFolder &folder, const QString &action,
                     const std::optional<QRect> &region, const CaptureOptions &options)
{
    QCoreApplication core(argc, argv);
    const QDeadlineTimer deadline(INSTANCE_START_WAIT_MS);
    qint64 started = 0;
    while (true) {
        if (const auto connection = InstanceConnection::connect(folder.socket_path()))
            return deliver(*connection, action, region, options);
        if (!started && !folder.locked_elsewhere()) {
            // A new program has no recording to pause or stop.
            if (action == QLatin1String("pause_recording") || action == QLatin1String("stop_recording")) {
                print_line(stderr, QStringLiteral("진행 중인 녹화가 없습니다."));
                return EXIT_COMMAND_FAILED;
            }
            // A screenshot of every screen needs no program yet: taken here
            // first, then shown by the program started after it.
            if (action == QLatin1String("capture_full") && options == CaptureOptions{}) {
                const std::optional<QString> saved =
                    take_screenshot_before_start(make_platform_bundle(), SettingsLocation::of(app_paths()));
                if (saved) {
                    print_line(stdout, *saved);
                    // The command ends once the program runs, as when the
                    // program took the screenshot: a script's next command,
                    // or its end, finds it there.
                    const qint64 pid = start_instance({QStringLiteral("--show-saved"), *saved});
                    while (pid && process_alive(pid) && !folder.locked_elsewhere() && !deadline.hasExpired())
                        QThread::msleep(INSTANCE_POLL_MS);
                    if (!pid || !folder.locked_elsewhere())
                        qCWarning(instance_log, "the program could not be started after the screenshot");
                    return EXIT_COMMAND_OK;
                }
            }
            started = start_instance();
            if (!started) {
                print_line(stderr, QStringLiteral("TarnwickLabQK를 시작하지 못했습니다."));
                return EXIT_NO_INSTANCE;
            }
        }
        // The program started here ended without taking commands (no display, ...).
        if (started && !process_alive(started) && !folder.locked_elsewhere()) {
            print_line(stderr, QStringLiteral("TarnwickLabQK를 시작하지 못했습니다."));
            return EXIT_NO_INSTANCE;
        }
        if (deadline.hasExpired()) {
            print_line(stderr, QStringLiteral("실행 중인 TarnwickLabQK에 연결하지 못했습니다."));
            return EXIT_NO_INSTANCE;
        }
        QThread::msleep(INSTANCE_POLL_MS);
    }
}

} // namespace

std::pair<bool, QString> validate_required_assets()
{
    return validate_required_assets(app_paths().ASSETS_DIR);
}

namespace
{

// The logos the program cannot start without, by what the user is told.
const std::pair<const char *, const char *> REQUIRED_ASSETS[] = {
    {"상단 앱 로고", "app_icon.png"},
    {"하단 QK 로고", "qk_badge.png"},
};

} // namespace

std::pair<bool, QString> validate_required_assets(const QString &assets_dir)
{
    QStringList problems;
    for (const auto &[label_text, file_name] : REQUIRED_ASSETS) {
        const QString label = QString::fromUtf8(label_text);
        const QString name = QString::fromLatin1(file_name);
        const QString path = asset_path(assets_dir, name);
        if (!QFileInfo(path).isFile()) {
            problems << label + QStringLiteral(": 파일 없음\n") + path;
            continue;
        }
        if (asset_image(path).isNull())
            problems << label + QStringLiteral(": 이미지 로딩 실패\n") + path;
    }
    if (problems.isEmpty())
        return {true, QString()};
    return {false, problems.join(QStringLiteral("\n\n"))};
}

QString asset_error_text(const QString &assets_dir, const QString &problems)
{
    return QStringLiteral("TarnwickLabQK 로고를 불러오지 못했습니다.\n\n검색된 리소스 폴더:\n") + assets_dir +
           QStringLiteral("\n\n") + problems;
}

void install_korean_translations(QCoreApplication &app)
{
    auto *translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Korean, QLocale::SouthKorea), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

void set_application_look(QCoreApplication &app)
{
    install_korean_translations(app);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(platform::ui_font());
}

void show_startup_notice(QWidget *parent, const StartupNotice &notice)
{
    QMessageBox::information(parent, notice.title, notice.text);
}

namespace
{

// The program with its window; with `folder`, this is the one running
// instance and takes commands on the folder's socket.
int run_window(int argc, char **argv, InstanceFolder *folder, const QString &saved_path = {})
{
    // The session may ask for Qt's platform plugin (XWayland's X11 in a
    // Wayland session): given to Qt as its own `-platform` argument.
    std::vector<char *> qt_arguments(argv, argv + argc);
    QByteArray platform_flag("-platform");
    QByteArray platform_name = qt_platform_for_this_session().toLocal8Bit();
    if (!platform_name.isEmpty())
        qt_arguments.insert(qt_arguments.end(), {platform_flag.data(), platform_name.data()});
    int qt_argument_count = int(qt_arguments.size());
    qt_arguments.push_back(nullptr);
    // The fonts are made ready on other threads while Qt starts and the
    // window is built: the desktop's font configuration, then Qt's list of
    // fonts, which the first text laid out needs.
    const auto fonts_configured = std::async(std::launch::async, [] { platform::desktop_font_families(); });
    QApplication app(qt_argument_count, qt_arguments.data());
    log_startup_step("application");
    const auto fonts_listed = std::async(std::launch::async, [] {
        platform::desktop_font_families(); // waits for the configuration
        QFontDatabase::families();
    });
    // The logos are decoded on other threads while the look is set.
    const QString assets_dir = app_paths().ASSETS_DIR;
    QStringList logos;
    for (const auto &required : REQUIRED_ASSETS)
        logos << asset_path(assets_dir, QString::fromLatin1(required.second));
    decode_asset_images_ahead(logos);
    set_application_look(app);
    QApplication::setWindowIcon(asset_icon(asset_path(assets_dir, QStringLiteral("app_icon.png"))));
    log_startup_step("translations, style and icon");

    const auto [ok, problems] = validate_required_assets(assets_dir);
    log_startup_step("logos checked");
    if (!ok) {
        QMessageBox::critical(nullptr, QStringLiteral("로고 리소스 오류"),
                              asset_error_text(assets_dir, problems));
        return EXIT_ASSETS_MISSING;
    }

    PlatformBundle platform = make_platform_bundle();
    log_startup_step("platform bundle");
    // The permission code still reads its system from one process-wide place.
    set_permission_system(platform.permissions);
    const std::optional<StartupNotice> notice = platform.startup_notice;
    const RecorderPlatform recorder_platform = platform.recorder;
    MainWindow window(std::move(platform));
    log_startup_step("window built");
    on_first_paint(&window, [] {
        log_startup_step("first paint");
        release_asset_images();
    });
    window.show();
    log_startup_step("window shown");
    if (notice)
        QTimer::singleShot(0, &window, [&window, notice] { show_startup_notice(&window, *notice); });
    // A screenshot the command line took before starting the program is
    // reported and copied as one taken here.
    if (!saved_path.isEmpty())
        QTimer::singleShot(0, &window, [&window, saved_path] { window.show_saved_screenshot(saved_path); });
    window.set_permission_coordinator(install_startup_permission_flow(&window));
    InstanceServer server;
    if (folder) {
        try {
            server.listen(*folder);
            new CommandServer(&window, &server);
        } catch (const Error &error) {
            qCWarning(instance_log).noquote() << error.message();
        }
    }
    // The hardware encoder probe runs a few FFmpeg trials: off the UI thread,
    // once the window is up.
    if (recorder_platform.hardware_encoders)
        QTimer::singleShot(1000, &window, [recorder_platform] {
            if (const auto ffmpeg = recorder_platform.tools.find(QStringLiteral("ffmpeg")))
                platform::run_in_background(nullptr, [probe = recorder_platform.hardware_encoders, ffmpeg] {
                    probe->encoder_for(*ffmpeg);
                });
        });
    // A logout, a shutdown or Ctrl+C ends the program as a close does, with
    // "예" for a running recording, so what was recorded is saved.
    platform::TerminationSignals termination;
    QObject::connect(&termination, &platform::TerminationSignals::termination_requested, &window,
                     &MainWindow::close_on_request);
    window.start_recording_recovery();
    log_startup_step("commands taken, recovery started");
    return QApplication::exec();
}

} // namespace

int run_application(int argc, char **argv)
{
    log_startup_step("main");
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine command = parse_command_line(arguments);
    switch (command.kind) {
    case CommandLine::Kind::help:
        print(stdout, usage_text());
        return EXIT_COMMAND_OK;
    case CommandLine::Kind::version:
        print(stdout, version_text());
        return EXIT_COMMAND_OK;
    case CommandLine::Kind::usage_error:
        print_line(stderr, command.error);
        return EXIT_USAGE;
    case CommandLine::Kind::run:
        break;
    }

    std::unique_ptr<InstanceFolder> folder;
    try {
        folder = InstanceFolder::open(instance_folder_path(runtime_dir_from_environment()));
    } catch (const Error &error) {
        if (!command.action.isEmpty()) {
            print_line(stderr, error.message());
            return EXIT_NO_INSTANCE;
        }
        // Without its folder the program still runs, as a program of its own.
        qCWarning(instance_log).noquote() << error.message();
        return run_window(argc, argv, nullptr);
    }
    if (!command.action.isEmpty())
        return send_to_instance(argc, argv, *folder, command.action, command.region, command.options);

    // No command: become the running instance, or show the one that runs.
    const QDeadlineTimer deadline(INSTANCE_START_WAIT_MS);
    while (true) {
        if (const auto connection = InstanceConnection::connect(folder->socket_path()))
            return deliver(*connection, QStringLiteral("show"));
        if (folder->try_lock())
            return run_window(argc, argv, folder.get(), command.saved_path);
        if (deadline.hasExpired()) {
            print_line(stderr, QStringLiteral("실행 중인 TarnwickLabQK에 연결하지 못했습니다."));
            return EXIT_NO_INSTANCE;
        }
        QThread::msleep(INSTANCE_POLL_MS);
    }
}

} // namespace tkl
