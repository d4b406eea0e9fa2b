/*
 * Opens a System Settings section by running the open tool on one candidate link after another
 * until one succeeds. The two link lists are built on first use and then kept. Waiting for the
 * tool blocks the calling thread, so the openers return only when a link has opened or all have
 * failed.
 */
#include "macos_permissions/settings_panes.h"

#include "macos_permissions/permission_system.h"
#include "platform/process.h"

namespace tkl
{
namespace
{

// The same anchor is appended to both panes, so the links lead to one section; their order here is
// the order in which they are tried.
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
// `timeout_ms` (then ends it); true when it exited with status 0.
bool run_open_tool(const QString &program, const QString &link, int timeout_ms)
{
    platform::ChildProcess child;
    platform::ChildOptions options;
    options.stdin_pipe = false; // input, output and error: the null device
    try {
        child.start(program, {link}, options);
    } catch (const platform::ProcessStartError &) {
        // A tool that cannot be started counts as a link that did not open, and the caller goes on
        // to the next.
        return false;
    }
    if (!child.wait(timeout_ms)) {
        child.kill();
        // Gives the killed child time to end, again with a limit. One hanging link can thus hold
        // the caller for two timeouts, 10 s with the default 5000 ms, and two such links for 20 s.
        child.wait(timeout_ms);
        return false;
    }
    return child.exit_code() == 0;
}

} // namespace

const QStringList &screen_settings_urls()
{
    static const QStringList links = settings_links(QStringLiteral("Privacy_ScreenCapture"));
    return links;
}

const QStringList &microphone_settings_urls()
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
    if (permission_system().macos)
        open_first_settings_link(screen_settings_urls());
}

void open_microphone_settings()
{
    if (permission_system().macos)
        open_first_settings_link(microphone_settings_urls());
}

} // namespace tkl
