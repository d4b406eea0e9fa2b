#pragma once

#include <QString>
#include <QStringList>

namespace tkl
{

inline constexpr const char *APP_NAME = "TarnwickLabQK";
inline constexpr const char *VERSION = "1.4.2";

inline const QStringList &required_assets()
{
    static const QStringList names{QStringLiteral("app_icon.png"), QStringLiteral("qk_badge.png")};
    return names;
}

// The program's fixed places on disk, worked out once at start-up.
struct AppPaths {
    QString BASE_DIR;         // runtime base folder (installed data folder or project root)
    QString ASSETS_DIR;       // folder of the logo images
    QString USER_DIR;         // <home>/TarnwickLabQK
    QString CONFIG_PATH;      // USER_DIR/settings.json
    QString DEFAULT_SAVE_DIR; // <home>/Videos/TarnwickLabQK
};

// The paths of this process, computed at the first call from the running
// executable and the home folder.
const AppPaths &app_paths();

// The project root this program was built from (symbolic links resolved).
QString project_root();

// The runtime base folder for an executable at `executable_path`: a macOS
// bundle's Contents/Resources when the executable is its Contents/MacOS/<name>
// and Resources holds the assets; the installed data folder
// <prefix>/share/tarnwicklabqk when the executable sits in <prefix>/bin next
// to it; otherwise `source_root`.
QString runtime_base_dir(const QString &executable_path, const QString &source_root);

// The asset folder candidates in the order they are tried.
QStringList asset_dir_candidates(const QString &base_dir, const QString &executable_path,
                                 const QString &source_root);

// The first candidate holding every required asset as a regular file, or the
// first candidate when none does.
QString choose_assets_dir(const QStringList &candidates);

// Paths under a home folder.
AppPaths paths_for_home(const QString &home, const QString &base_dir, const QString &assets_dir);

} // namespace tkl
