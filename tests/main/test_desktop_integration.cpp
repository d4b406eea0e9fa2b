// What `cmake --install` gives the desktop: the entry with its actions, the
// icons drawn from the logo and the AppStream metainfo, all valid for
// Debian's validators, and pointing at the installed program.
#include "support/commands.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>

using namespace tkl::test;

namespace
{

// Installs the build into a throwaway prefix, then reads the result back from there: the
// validators judge the entry and the metainfo, the parsed entry is compared key by key, the
// installed program is run and the icons are loaded. This ID is the file stem of the entry, the
// metainfo and each icon as well as the entry's Icon value, so changing it means changing all of
// them together.
const QString APP_ID = QStringLiteral("com.tarnwicklab.TarnwickLabQK");

// The groups of a desktop entry: group -> key -> value.
QMap<QString, QMap<QString, QString>> read_desktop_entry(const QString &path)
{
    QFile file(path);
    // Stays empty when the file can't be opened, so a missing entry shows up as failed comparisons
    // in the caller.
    QMap<QString, QMap<QString, QString>> groups;
    if (!file.open(QIODevice::ReadOnly))
        return groups;
    QString group;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Drops the brackets, so "[Desktop Entry]" becomes "Desktop Entry"; a trailing space or
        // carriage return would spoil the name. Other lines split at the first '=' only, so a
        // value keeps any later ones.
        if (line.startsWith(QLatin1Char('[')))
            group = line.mid(1, line.size() - 2);
        else if (line.contains(QLatin1Char('=')))
            groups[group][line.section(QLatin1Char('='), 0, 0)] = line.section(QLatin1Char('='), 1);
    }
    return groups;
}

} // namespace

class TestDesktopIntegration : public QObject
{
    Q_OBJECT
private slots:
    void installed_entry_icons_and_metainfo()
    {
        // Removed with its contents when the slot ends, also when a failed check returns early.
        QTemporaryDir prefix;
        // Installing doesn't build: the build directory must already hold the finished program.
        require_success(QStringLiteral("cmake"),
                        {QStringLiteral("--install"), build_dir(), QStringLiteral("--prefix"), prefix.path()},
                        120000);
        const QDir share(prefix.filePath(QStringLiteral("share")));
        const QString entry =
            share.filePath(QStringLiteral("applications/") + APP_ID + QStringLiteral(".desktop"));
        const QString metainfo =
            share.filePath(QStringLiteral("metainfo/") + APP_ID + QStringLiteral(".metainfo.xml"));

        const CommandResult desktop_check = run_command(QStringLiteral("desktop-file-validate"), {entry});
        // The output is searched too, so a reported error fails the test even with exit code 0.
        QVERIFY2(desktop_check.exit_code == 0 && !desktop_check.out.contains("error"),
                 desktop_check.out + desktop_check.err);
        const CommandResult appstream_check =
            run_command(QStringLiteral("appstreamcli"),
                        {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
        QVERIFY2(appstream_check.exit_code == 0, appstream_check.out + appstream_check.err);

        const auto groups = read_desktop_entry(entry);
        const auto main = groups.value(QStringLiteral("Desktop Entry"));
        // The prefix is a new temporary path on each run, so Exec matches only if the entry takes
        // its path from the prefix given at install time.
        const QString program = prefix.filePath(QStringLiteral("bin/TarnwickLabQK"));
        QCOMPARE(main.value(QStringLiteral("Exec")), program);
        QCOMPARE(main.value(QStringLiteral("Icon")), APP_ID);
        QCOMPARE(main.value(QStringLiteral("Categories")), QStringLiteral("Utility;Graphics;"));
        QCOMPARE(main.value(QStringLiteral("Comment")),
                 QString::fromUtf8("화면을 캡처하고 H.264 MP4로 녹화합니다"));
        // The order counts: the IDs are joined below and compared with the entry's Actions as one
        // string.
        const std::pair<const char *, const char *> actions[] = {
            {"capture-area", "영역 캡처"},
            {"capture-full", "전체 화면 캡처"},
            {"capture-window", "창 캡처"},
            {"record-area", "영역 녹화"},
        };
        QStringList action_ids;
        for (const auto &[id, name] : actions) {
            action_ids << QLatin1String(id);
            const auto action = groups.value(QStringLiteral("Desktop Action ") + QLatin1String(id));
            QCOMPARE(action.value(QStringLiteral("Name")), QString::fromUtf8(name));
            // "capture-area" runs "--capture area".
            const QString id_text = QLatin1String(id);
            QCOMPARE(action.value(QStringLiteral("Exec")),
                     program + QStringLiteral(" --") + id_text.section(QLatin1Char('-'), 0, 0) +
                         QLatin1Char(' ') + id_text.section(QLatin1Char('-'), 1));
        }
        // The list ends with a separator too:
        // "capture-area;capture-full;capture-window;record-area;".
        QCOMPARE(main.value(QStringLiteral("Actions")), action_ids.join(QLatin1Char(';')) + QLatin1Char(';'));
        // The entry's program is the installed one, and it runs.
        const CommandResult version = run_command(program, {QStringLiteral("--version")});
        QCOMPARE(version.exit_code, 0);
        // Compared byte for byte, so a new program version must be entered here as well.
        QCOMPARE(version.out, QByteArray("TarnwickLabQK 1.4.2\n"));

        // The logo in the usual sizes; the 256 px one is the program's own logo image.
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
            // One arg() fills both places: 16 gives "16x16". A missing or unreadable file loads as
            // a null image of size 0 x 0, so the size check also proves that the icon exists.
            const QImage icon(share.filePath(QStringLiteral("icons/hicolor/%1x%1/apps/").arg(size) + APP_ID +
                                             QStringLiteral(".png")));
            QCOMPARE(icon.size(), QSize(size, size));
        }
        const QImage icon(
            share.filePath(QStringLiteral("icons/hicolor/256x256/apps/") + APP_ID + QStringLiteral(".png")));
        const QImage logo(source_dir() + QStringLiteral("/assets/app_icon.png"));
        // Both go to one format first, since images of different formats can compare unequal
        // despite equal pixels. Two null images would be equal, but the loop has already shown
        // that this icon is 256 x 256.
        QCOMPARE(icon.convertToFormat(QImage::Format_ARGB32), logo.convertToFormat(QImage::Format_ARGB32));
    }
};

TKL_TEST_MAIN(TestDesktopIntegration)
#include "test_desktop_integration.moc"
