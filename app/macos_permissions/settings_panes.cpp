#include "macos_permissions/settings_panes.h"

#include "macos_permissions/permission_system.h"
#include "platform/os_name.h"

#include <QProcess>

namespace tkl
{
namespace
{

QStringList settings_links(const QString &anchor)
{
    const QStringList panes{QStringLiteral("com.apple.preference.security"),
                            QStringLiteral("com.apple.settings.PrivacySecurity.extension")};
    QStringList links;
    for (const QString &pane : panes)
        links << QStringLiteral("x-apple.systempreferences:") + pane + QLatin1Char('?') + anchor;
    return links;
}

// Runs `program link` with every stream on the null device and waits at most
// `timeout_ms`; true when it exited with status 0.
bool run_open_tool(const QString &program, const QString &link, int timeout_ms)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, {link});
    if (!process.waitForStarted(timeout_ms))
        return false;
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished(timeout_ms);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

const QStringList &SCREEN_SETTINGS_URLS()
{
    static const QStringList links = settings_links(QStringLiteral("Privacy_ScreenCapture"));
    return links;
}

const QStringList &MICROPHONE_SETTINGS_URLS()
{
    static const QStringList links = settings_links(QStringLiteral("Privacy_Microphone"));
    return links;
}

bool open_first_settings_link(const QStringList &links)
{
    const PermissionSystem &system = permission_system();
    for (const QString &link : links)
        if (run_open_tool(system.open_path, link, system.open_timeout_ms))
            return true;
    return false;
}

void open_screen_recording_settings()
{
    if (platform::is_macos())
        open_first_settings_link(SCREEN_SETTINGS_URLS());
}

void open_microphone_settings()
{
    if (platform::is_macos())
        open_first_settings_link(MICROPHONE_SETTINGS_URLS());
}

} // namespace tkl
