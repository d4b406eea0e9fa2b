/*
 * Checks how the program finds its folders: where it looks for assets, which base folder it takes
 * from the path of the executable, and which user paths follow from a home folder. The lookup
 * tests build a small tree in a fresh temporary folder, call the function on it and compare whole
 * path strings. The base folder tests call it twice, before and after one folder is made, so that
 * folder alone explains the change.
 */
#include "config/paths.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace tkl;

namespace
{

// Creates missing parent folders first, because QFile does not make them. The content is a
// placeholder, not a real image.
void touch(const QString &path, const QByteArray &content = "png")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

class TestPaths : public QObject
{
    Q_OBJECT

private slots:
    void candidates_follow_the_fixed_order()
    {
        QTemporaryDir tmp;
        // Expected paths are built from the canonical form, since a temporary path can run through
        // a symbolic link, as on macOS, and would then differ as text.
        const QString root = QFileInfo(tmp.path()).canonicalFilePath();
        touch(root + "/App.app/Contents/MacOS/TarnwickLabQK");
        const QString exe = root + "/App.app/Contents/MacOS/TarnwickLabQK";
        // The executable's folder is App.app/Contents/MacOS, so three levels up gives
        // root/Resources/assets and one level up gives Contents/Resources and Contents/Frameworks.
        const QStringList c = asset_dir_candidates(root + "/base", exe, root + "/src");
        QCOMPARE(c, (QStringList{root + "/base/assets", root + "/Resources/assets",
                                 root + "/App.app/Contents/Resources/assets",
                                 root + "/App.app/Contents/Frameworks/assets", root + "/src/assets"}));
    }

    void first_complete_candidate_wins()
    {
        QTemporaryDir tmp;
        const QString t = tmp.path();
        QDir().mkpath(t + "/base/assets"); // exists, but holds nothing
        touch(t + "/bundle/Resources/assets/app_icon.png");
        touch(t + "/bundle/Resources/assets/qk_badge.png");
        touch(t + "/later/assets/app_icon.png");
        touch(t + "/later/assets/qk_badge.png");
        const QStringList candidates{t + "/base/assets", t + "/half/assets", t + "/bundle/Resources/assets",
                                     t + "/later/assets"};
        // With one of the two images this folder is incomplete and must be passed over, though it
        // comes before the bundle.
        touch(t + "/half/assets/app_icon.png");
        QCOMPARE(choose_assets_dir(candidates), t + "/bundle/Resources/assets");
        // A folder named like an image is not a regular file.
        QDir().mkpath(t + "/dirs/assets/app_icon.png");
        touch(t + "/dirs/assets/qk_badge.png");
        QCOMPARE(choose_assets_dir({t + "/dirs/assets", t + "/none"}), t + "/dirs/assets");
    }

    void installed_layout_is_the_base_dir()
    {
        QTemporaryDir tmp;
        const QString prefix = QFileInfo(tmp.path()).canonicalFilePath();
        touch(prefix + "/bin/TarnwickLabQK");
        // Without the share folder the second argument comes back unchanged.
        QCOMPARE(runtime_base_dir(prefix + "/bin/TarnwickLabQK", "/src"), QStringLiteral("/src"));
        QDir().mkpath(prefix + "/share/tarnwicklabqk");
        QCOMPARE(runtime_base_dir(prefix + "/bin/TarnwickLabQK", "/src"), prefix + "/share/tarnwicklabqk");
    }

    // A macOS bundle: its Contents/Resources holds the assets and the helper.
    void bundle_resources_are_the_base_dir()
    {
        QTemporaryDir tmp;
        const QString contents = QFileInfo(tmp.path()).canonicalFilePath() + "/TarnwickLabQK.app/Contents";
        touch(contents + "/MacOS/TarnwickLabQK");
        QCOMPARE(runtime_base_dir(contents + "/MacOS/TarnwickLabQK", "/src"), QStringLiteral("/src"));
        QDir().mkpath(contents + "/Resources/assets");
        QCOMPARE(runtime_base_dir(contents + "/MacOS/TarnwickLabQK", "/src"), contents + "/Resources");
    }

    void home_paths()
    {
        const AppPaths p = paths_for_home("/home/u", "/b", "/b/assets");
        QCOMPARE(p.USER_DIR, QStringLiteral("/home/u/TarnwickLabQK"));
        QCOMPARE(p.CONFIG_PATH, QStringLiteral("/home/u/TarnwickLabQK/settings.json"));
        QCOMPARE(p.DEFAULT_SAVE_DIR, QStringLiteral("/home/u/Videos/TarnwickLabQK"));
    }
};

TKL_TEST_MAIN(TestPaths)
#include "test_paths.moc"
