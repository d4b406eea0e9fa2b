/*
 * Works out where the program finds its assets and keeps its settings and captures. app_paths()
 * runs the chain once: executable, source root, base folder, first complete asset folder, then the
 * paths under the home folder. The helpers take their inputs as arguments and only look at the
 * disk; no folder is created here.
 */
#include "config/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef TKL_SOURCE_DIR
#error "TKL_SOURCE_DIR must name the project root"
#endif

namespace tkl
{
namespace
{

// canonicalFilePath() is empty for a path that does not exist; such a path is made absolute and
// cleaned instead, with its links left unresolved.
QString resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

QString join(const QString &a, const QString &b)
{
    return QDir::cleanPath(a + QLatin1Char('/') + b);
}

QString running_executable()
{
    // applicationFilePath() needs an application object; before there is one, the Linux /proc link
    // names the executable.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

} // namespace

QString project_root()
{
    return resolved(QStringLiteral(TKL_SOURCE_DIR));
}

QString runtime_base_dir(const QString &executable_path, const QString &source_root)
{
    // Links are resolved first, so a link to the program elsewhere still leads to its real folder.
    // For /usr/bin/app, the installed folder tried below is /usr/share/tarnwicklabqk.
    const QString exe_dir = QFileInfo(resolved(executable_path)).absolutePath();
    // A macOS bundle keeps its runtime files in Contents/Resources.
    const QString bundle_resources = join(exe_dir, QStringLiteral("../Resources"));
    if (QFileInfo(exe_dir).fileName() == QLatin1String("MacOS") &&
        QFileInfo(join(bundle_resources, QStringLiteral("assets"))).isDir())
        return resolved(bundle_resources);
    const QString installed = join(exe_dir, QStringLiteral("../share/tarnwicklabqk"));
    if (QFileInfo(installed).isDir())
        return resolved(installed);
    return resolved(source_root);
}

QStringList asset_dir_candidates(const QString &base_dir, const QString &executable_path,
                                 const QString &source_root)
{
    const QString exe = resolved(executable_path);
    // The folder above the executable's own: /opt/x for /opt/x/bin/app, which gives
    // /opt/x/Resources/assets as a candidate.
    const QString grandparent = QFileInfo(QFileInfo(exe).absolutePath()).absolutePath();
    const QString base_parent = QFileInfo(base_dir).absolutePath();
    return {
        join(base_dir, QStringLiteral("assets")),
        join(base_parent, QStringLiteral("Resources/assets")),
        join(grandparent, QStringLiteral("Resources/assets")),
        join(grandparent, QStringLiteral("Frameworks/assets")),
        join(source_root, QStringLiteral("assets")),
    };
}

QString choose_assets_dir(const QStringList &candidates)
{
    for (const QString &dir : candidates) {
        bool all = true;
        for (const QString &name : required_assets())
            all = all && QFileInfo(join(dir, name)).isFile();
        if (all)
            return dir;
    }
    // value(0) gives an empty text for an empty list, where at(0) would be out of range.
    return candidates.value(0);
}

AppPaths paths_for_home(const QString &home, const QString &base_dir, const QString &assets_dir)
{
    AppPaths p;
    p.BASE_DIR = base_dir;
    p.ASSETS_DIR = assets_dir;
    p.USER_DIR = join(home, QStringLiteral("TarnwickLabQK"));
    p.CONFIG_PATH = join(p.USER_DIR, QStringLiteral("settings.json"));
    p.DEFAULT_SAVE_DIR = join(home, QStringLiteral("Videos/TarnwickLabQK"));
    return p;
}

const AppPaths &app_paths()
{
    // Computed on the first call and then fixed, so a later change of the home folder has no
    // effect in this process.
    static const AppPaths paths = [] {
        const QString exe = running_executable();
        const QString root = project_root();
        const QString base = runtime_base_dir(exe, root);
        const QString assets = choose_assets_dir(asset_dir_candidates(base, exe, root));
        return paths_for_home(QDir::homePath(), base, assets);
    }();
    return paths;
}

} // namespace tkl
