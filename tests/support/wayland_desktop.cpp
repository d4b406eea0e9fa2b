/*
 * Runs a throwaway headless desktop, or a bare session bus, as child processes of a test and
 * exchanges files with it in a temporary folder. Scripts start and stop the session; env.txt
 * carries its variables back, and environment() lays them over the test's own so that children
 * such as grim and xdotool reach this session. Screen cast calls are read from a log file, and
 * refusals are switched by a marker file. The window helpers build on xdotool's output to find
 * windows by title and answer the start-up notice.
 */
#include "support/wayland_desktop.h"

#include "support/test_env.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <stdexcept>

namespace tkl::test
{
namespace
{

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

struct Needed {
    const char *program; // a name on PATH, or an absolute path
    const char *package;
};

// What session-start.sh runs, and the Debian package of each.
const Needed DESKTOP_PROGRAMS[] = {
    {"sway", "sway"},
    {"swaybg", "swaybg"},
    {"Xwayland", "xwayland"},
    {"xhost", "x11-xserver-utils"},
    {"grim", "grim"},
    {"setpriv", "util-linux"},
    {"dbus-daemon", "dbus"},
    {"pipewire", "pipewire-bin"},
    {"pw-cli", "pipewire-bin"},
    {"wireplumber", "wireplumber"},
    {"gst-launch-1.0", "gstreamer1.0-tools"},
    {"/usr/libexec/xdg-desktop-portal", "xdg-desktop-portal"},
    {"/usr/libexec/xdg-desktop-portal-wlr", "xdg-desktop-portal-wlr"},
    {"/usr/libexec/xdg-desktop-portal-gtk", "xdg-desktop-portal-gtk"},
    {"/usr/bin/python3", "python3"},
};
const Needed SHORTCUT_PROGRAMS[] = {
    {"kglobalaccel5", "libkf5globalaccel-bin"},
    {"/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde", "xdg-desktop-portal-kde"},
};

// A leading slash means the file itself must exist and be executable; a bare name is searched for
// on PATH. The absolute entries are needed for the portal back ends, which live in libexec folders
// outside PATH.
bool installed(const char *program)
{
    const QString name = QString::fromLatin1(program);
    return name.startsWith(QLatin1Char('/')) ? QFileInfo(name).isExecutable()
                                             : !QStandardPaths::findExecutable(name).isEmpty();
}

// Whether a GStreamer element and Python's GLib binding, which the stand-in
// uses, are there (their packages bring no program of their own).
bool gstreamer_has(const QString &element)
{
    // waitForFinished() is also false when gst-inspect-1.0 cannot be started, so a missing tool
    // counts as a missing element.
    QProcess inspect;
    inspect.start(QStringLiteral("gst-inspect-1.0"), {element});
    return inspect.waitForFinished(20000) && inspect.exitStatus() == QProcess::NormalExit &&
           inspect.exitCode() == 0;
}

bool python_gi()
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("from gi.repository import Gio")});
    return python.waitForFinished(20000) && python.exitStatus() == QProcess::NormalExit &&
           python.exitCode() == 0;
}

// Runs one of the kit's scripts to its end and returns what it printed. A timeout, a crash or a
// non-zero exit code is thrown as std::runtime_error.
QString run_script(const QString &script, const QStringList &args, const QProcessEnvironment &env,
                   int timeout_ms)
{
    QProcess process;
    process.setProcessEnvironment(env);
    // With both channels merged, the text thrown on failure includes what the script wrote to
    // stderr, in the order it was written.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QDir(wayland_kit_dir()).filePath(script), args);
    if (!process.waitForFinished(timeout_ms)) {
        // The kill reaches the script's own process, not the ones it has started; for
        // session-start.sh those are left to the session-stop.sh call in the constructor's
        // handler.
        process.kill();
        process.waitForFinished(3000);
        fail(QStringLiteral("%1 did not finish in %2 s").arg(script).arg(timeout_ms / 1000));
    }
    const QString output = QString::fromLocal8Bit(process.readAll());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail(QStringLiteral("%1 failed: %2").arg(script, output));
    return output;
}

} // namespace

QString wayland_kit_dir()
{
    return QDir(source_dir()).filePath(QStringLiteral("tests/support/wayland"));
}

QString WaylandDesktop::missing_programs(const WaylandDesktopOptions &options)
{
    QStringList missing;
    QStringList packages;
    const auto check = [&](const Needed &needed) {
        if (!installed(needed.program)) {
            missing << QString::fromLatin1(needed.program);
            packages << QString::fromLatin1(needed.package);
        }
    };
    for (const Needed &needed : DESKTOP_PROGRAMS)
        check(needed);
    if (options.shortcuts)
        for (const Needed &needed : SHORTCUT_PROGRAMS)
            check(needed);
    // These probes start processes of their own, so they wait until every program is found. After
    // installing the programs named by a first message, a second run may therefore still name one
    // of these.
    if (missing.isEmpty()) {
        if (!gstreamer_has(QStringLiteral("pipewiresink"))) {
            missing << QStringLiteral("GStreamer's pipewiresink");
            packages << QStringLiteral("gstreamer1.0-pipewire");
        }
        if (!gstreamer_has(QStringLiteral("videotestsrc"))) {
            missing << QStringLiteral("GStreamer's videotestsrc");
            packages << QStringLiteral("gstreamer1.0-plugins-base");
        }
        if (!python_gi()) {
            missing << QStringLiteral("Python's gi");
            // Both packages go in as one entry; the final join puts spaces between entries too, so
            // the list still reads as separate package names.
            packages << QStringLiteral("python3-gi gir1.2-glib-2.0");
        }
    }
    if (missing.isEmpty())
        return {};
    // One package can bring several programs: with pipewire and pw-cli both missing, the message
    // names both programs but pipewire-bin once.
    packages.removeDuplicates();
    return QStringLiteral("no Wayland test desktop here: %1 missing (scripts/deps.sh --test installs %2)")
        .arg(missing.join(QStringLiteral(", ")), packages.join(QLatin1Char(' ')));
}

// Turns the options into arguments of session-start.sh, waits up to 60 s for it, then loads the
// session's variables from env.txt.
WaylandDesktop::WaylandDesktop(const WaylandDesktopOptions &options) : _options(options)
{
    if (!_dir.isValid())
        fail(QStringLiteral("no temporary folder for the Wayland desktop"));
    QStringList args{_dir.path(),
                     QStringLiteral("--size"),
                     QStringLiteral("%1x%2").arg(options.size.width()).arg(options.size.height()),
                     QStringLiteral("--bg"),
                     options.background,
                     QStringLiteral("--monitor-stream"),
                     options.monitor_stream,
                     QStringLiteral("--window-stream"),
                     options.window_stream};
    // The script takes a file, so the image is written into the temporary folder, which also
    // removes it together with everything else at the end.
    if (!options.background_image.isNull()) {
        const QString image = QDir(_dir.path()).filePath(QStringLiteral("background.png"));
        if (!options.background_image.save(image))
            fail(QStringLiteral("cannot write ") + image);
        args << QStringLiteral("--bg-image") << image;
    }
    if (options.scale != 1)
        args << QStringLiteral("--scale") << QString::number(options.scale);
    if (options.shortcuts)
        args << QStringLiteral("--shortcuts");
    // A constructor that throws gets no destructor call, so whatever part of the session did start
    // has to be stopped here. It must happen before the rethrow, while _dir still exists, because
    // the script finds the session by that folder.
    try {
        run_script(QStringLiteral("session-start.sh"), args, QProcessEnvironment::systemEnvironment(), 60000);
    } catch (...) {
        run_script(QStringLiteral("session-stop.sh"), {_dir.path()}, QProcessEnvironment::systemEnvironment(),
                   30000);
        throw;
    }
    QFile env(QDir(_dir.path()).filePath(QStringLiteral("env.txt")));
    if (!env.open(QIODevice::ReadOnly))
        fail(QStringLiteral("the Wayland desktop wrote no env.txt"));
    for (const QByteArray &line : env.readAll().split('\n')) {
        // Splits at the first equals sign, since values may hold more of them:
        // DBUS_SESSION_BUS_ADDRESS=unix:path=/x is cut at index 24 and keeps unix:path=/x whole.
        // Lines without a name, such as the empty piece after the last newline, are skipped.
        const auto equals = line.indexOf('=');
        if (equals > 0)
            _session.insert(QString::fromLocal8Bit(line.left(equals)),
                            QString::fromLocal8Bit(line.mid(equals + 1)));
    }
}

WaylandDesktop::~WaylandDesktop()
{
    // An exception leaving a destructor would end the whole test process, so a failed stop becomes
    // a warning.
    try {
        run_script(QStringLiteral("session-stop.sh"), {_dir.path()}, QProcessEnvironment::systemEnvironment(),
                   30000);
    } catch (const std::exception &e) {
        qWarning("stopping the Wayland desktop: %s", e.what());
    }
    // Comes after the stop, so lines logged during shutdown are included. The folder is still
    // there, as members are destroyed after this body.
    print_log_findings();
}

void WaylandDesktop::print_log_findings() const
{
    // Case is ignored for the whole pattern, so the last alternative also takes a line beginning
    // with a small e or c, a space and a digit.
    static const QRegularExpression notable(
        QStringLiteral("error|fail|traceback|exception|critical|no node|^[EC] \\d"),
        QRegularExpression::CaseInsensitiveOption);
    constexpr int LINES_PER_LOG = 12;
    const QDir dir(_dir.path());
    for (const QString &name : dir.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        QFile log(dir.filePath(name));
        if (!log.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QStringList found;
        while (!log.atEnd()) {
            const QString line = QString::fromUtf8(log.readLine()).trimmed();
            if (line.contains(notable))
                found << line;
        }
        // Keeps the newest matches: of 30 found, mid(18) gives the last 12; with 5 found, qMax
        // turns -7 into 0 and all are printed.
        for (const QString &line : found.mid(qMax(0, found.size() - LINES_PER_LOG)))
            std::fprintf(stderr, "test desktop %s: %s\n", qPrintable(name), qPrintable(line));
    }
}

QString WaylandDesktop::bus_address() const
{
    return _session.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
}

QProcessEnvironment WaylandDesktop::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inserted second so that the session's values replace those of the same name inherited from
    // the test's environment.
    env.insert(_session);
    return env;
}

QImage WaylandDesktop::grim_picture() const
{
    const QString path = QDir(_dir.path()).filePath(QStringLiteral("grim.png"));
    // An earlier picture under the same name must go first, or it could be read back as the new
    // one.
    QFile::remove(path);
    QProcess grim;
    grim.setProcessEnvironment(environment());
    grim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    grim.start(QStringLiteral("grim"), {path});
    if (!grim.waitForFinished(30000) || grim.exitCode() != 0)
        fail(QStringLiteral("grim took no picture"));
    QImage image(path);
    if (image.isNull())
        fail(QStringLiteral("grim's picture cannot be read: ") + path);
    return image;
}

QList<QJsonObject> WaylandDesktop::screencast_calls() const
{
    QFile log(QDir(_dir.path()).filePath(QStringLiteral("screencast-calls.jsonl")));
    QList<QJsonObject> calls;
    // An absent log counts as no calls, not as an error.
    if (!log.open(QIODevice::ReadOnly))
        return calls;
    // Each non-blank line yields one entry. A line that does not parse gives an empty object, so
    // the number of entries still matches the number of lines.
    for (const QByteArray &line : log.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            calls << QJsonDocument::fromJson(line).object();
    return calls;
}

// The existence of the file is the whole signal; it has no content. Removing it when it is already
// absent does no harm, so calls may be repeated.
void WaylandDesktop::refuse_screencasts(bool refuse) const
{
    QFile mark(QDir(_dir.path()).filePath(QStringLiteral("screencast-refuse")));
    if (!refuse) {
        mark.remove();
        return;
    }
    if (!mark.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write ") + mark.fileName());
}

BareBus::BareBus()
{
    // No <servicedir>, no <standard_session_servicedirs/>: nothing is started
    // on demand, so a call to a missing name fails at once.
    const QString socket = QDir(_dir.path()).filePath(QStringLiteral("bus"));
    const QString config = QDir(_dir.path()).filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write ") + config);
    // The policy lets any client own any name and send to any destination, so a test can place its
    // own services on this bus.
    file.write(
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:path=%1</listen>\n"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
            .arg(socket)
            .toUtf8());
    file.close();
    _daemon = std::make_unique<QProcess>();
    _daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With --nofork the daemon stays the direct child that _daemon holds, which is what lets the
    // destructor end it.
    _daemon->start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--nopidfile")});
    // The daemon counts as ready once its socket file appears, checked every 20 ms for at most 15
    // s. If this throws, QProcess's own destructor kills the daemon.
    QDeadlineTimer deadline(15000);
    while (!QFileInfo::exists(socket)) {
        if (deadline.hasExpired() || _daemon->state() == QProcess::NotRunning)
            fail(QStringLiteral("dbus-daemon did not start"));
        QThread::msleep(20);
    }
    _address = QStringLiteral("unix:path=") + socket;
}

BareBus::~BareBus()
{
    // Asks politely first and kills after 3 s, waiting again so that the process is gone before
    // the temporary folder is removed.
    _daemon->terminate();
    if (!_daemon->waitForFinished(3000)) {
        _daemon->kill();
        _daemon->waitForFinished(3000);
    }
}

// Exit code and start failure are not reported: the result is then whatever was printed, possibly
// nothing. x11_windows_named() reads empty output as no such window.
QString xdotool(const WaylandDesktop &desktop, const QStringList &arguments)
{
    QProcess xdotool;
    xdotool.setProcessEnvironment(desktop.environment());
    xdotool.start(QStringLiteral("xdotool"), arguments);
    xdotool.waitForFinished(10000);
    return QString::fromUtf8(xdotool.readAllStandardOutput());
}

QStringList x11_windows_named(const WaylandDesktop &desktop, const QString &name)
{
    // The search prints one window id per line; skipping empty parts drops the piece after the
    // last newline, so no match gives an empty list.
    return xdotool(desktop, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--name"), name})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool wait_for_main_window(const WaylandDesktop &desktop)
{
    // Anchored at both ends, so a longer title that merely contains this text is not taken for the
    // notice.
    const QString notice_name = QStringLiteral("^Wayland 세션$");
    if (!wait_for([&] { return !x11_windows_named(desktop, notice_name).isEmpty(); }, 30000))
        return false;
    // The compositor gives the newly mapped notice the keyboard in its own
    // time, so a Return sent too early goes elsewhere: press it again until
    // the notice is gone.
    const bool dismissed = wait_for(
        [&] {
            // Looked up afresh in every round, because the notice may have closed since the last
            // one and its id would then be stale.
            const QStringList notices = x11_windows_named(desktop, notice_name);
            if (notices.isEmpty())
                return true;
            // One xdotool call chains both steps: --sync waits for the activation before Return is
            // sent.
            xdotool(desktop, {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                              notices.constFirst(), QStringLiteral("key"), QStringLiteral("Return")});
            // Gives this key press up to 1.5 s to take effect. If the notice is still there, the
            // outer wait tries again within its 20 s.
            return wait_for([&] { return x11_windows_named(desktop, notice_name).isEmpty(); }, 1500);
        },
        20000);
    // The main window is looked for once, without waiting, so it must already be visible when the
    // notice has gone.
    return dismissed && !x11_windows_named(desktop, QStringLiteral("^TarnwickLabQK$")).isEmpty();
}

} // namespace tkl::test
