#pragma once

#include "platform_bundle/platform_bundle.h"

#include <QString>

class QCoreApplication;
class QWidget;

#include <utility>

namespace tkl
{

// Checks that both logo images exist in the asset folder and load. The
// result is (true, "") or (false, the problems, one entry per image, entries
// separated by an empty line).
std::pair<bool, QString> validate_required_assets();
std::pair<bool, QString> validate_required_assets(const QString &assets_dir);

// The text of the start-up box shown when the asset check fails.
QString asset_error_text(const QString &assets_dir, const QString &problems);

// The exit status of a start-up refused for missing logo images.
inline constexpr int EXIT_ASSETS_MISSING = 22;

// Loads Qt's own Korean texts (standard buttons, file chooser) into `app`.
// Without them those read in English. Missing translation files are no error.
void install_korean_translations(QCoreApplication &app);

// The program's look: Qt's Korean texts, the Fusion style and the
// application font.
void set_application_look(QCoreApplication &app);

// What the session's bundle tells the user once at start (see PlatformBundle).
void show_startup_notice(QWidget *parent, const StartupNotice &notice);

// The program: sets up the application, checks the logos, shows the main
// window and runs the event loop. Returns the process's exit status.
int run_application(int argc, char **argv);

} // namespace tkl
