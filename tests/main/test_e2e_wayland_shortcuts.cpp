// The built program on a headless Wayland desktop with KDE's shortcut
// service: its shortcuts reach the desktop through the portal, and a
// shortcut the desktop triggers runs the program's command.

#include "support/commands.h"
#include "support/test_env.h"
#include "support/wayland_desktop.h"

#include <QDirIterator>
#include <QImage>
#include <QProcess>

using namespace tkl;

class TestE2eWaylandShortcuts : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::WaylandDesktop> _desktop;

    // Runs `program` in the desktop's session.
    test::CommandResult run(const QString &program, const QStringList &args)
    {
        QProcess process;
        process.setProcessEnvironment(_desktop->environment());
        process.start(program, args);
        if (!process.waitForFinished(15000))
            return {};
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }

    bool window_named(const QString &title)
    {
        return !run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), title})
                    .out.trimmed()
                    .isEmpty();
    }

    QStringList pictures() const
    {
        QStringList found;
        QDirIterator it(QDir::homePath(), {QStringLiteral("*.png")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        test::WaylandDesktopOptions options;
        options.shortcuts = true;
        if (const QString missing = test::WaylandDesktop::missing_programs(options); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        _desktop = std::make_unique<test::WaylandDesktop>(options);
    }

    void cleanupTestCase() { _desktop.reset(); }

    // The program's full-screen capture, triggered by the desktop's shortcut
    // service as its key would, saves a screenshot through the portal. The
    // start-up notice speaks of what the session lacks, not of shortcuts: the
    // desktop has a shortcut service.
    void a_desktop_shortcut_runs_the_programs_capture()
    {
        QProcessEnvironment environment = _desktop->environment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tkl.portal.info=true"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray log;
        connect(&program, &QProcess::readyRead, this, [&] { log += program.readAll(); });
        program.start(QStringLiteral(TKL_APP_EXE), {});
        QVERIFY(program.waitForStarted());
        const auto end = qScopeGuard([&] {
            program.kill();
            program.waitForFinished(10000);
        });
        QVERIFY(test::wait_for_main_window(*_desktop));
        QVERIFY(pictures().isEmpty());
        QVERIFY(!window_named(QStringLiteral("캡처 오류")));

        // Once the portal has answered the program's session (its log says
        // so), the desktop's trigger reaches it.
        QVERIFY2(test::wait_for([&] { return log.contains("global shortcuts bound"); }, 30000),
                 log.constData());
        const test::CommandResult triggered =
            run(QStringLiteral("gdbus"),
                {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                 QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("--object-path"),
                 QStringLiteral("/component/tarnwicklabqk"), QStringLiteral("--method"),
                 QStringLiteral("org.kde.kglobalaccel.Component.invokeShortcut"),
                 QStringLiteral("capture_full")});
        QVERIFY2(triggered.exit_code == 0, triggered.err.constData());
        QVERIFY2(test::wait_for([&] { return !pictures().isEmpty(); }, 30000), "no screenshot was saved");
        QVERIFY(!window_named(QStringLiteral("캡처 오류")));
        for (const QString &picture : pictures())
            QVERIFY2(!QImage(picture).isNull(), qPrintable(picture));
    }
};

TKL_TEST_MAIN(TestE2eWaylandShortcuts)
#include "test_e2e_wayland_shortcuts.moc"
