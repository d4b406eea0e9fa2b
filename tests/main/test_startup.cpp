#include "app_driver.h"
#include "main/startup.h"
#include "support/strings.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QMessageBox>
#include <QProcess>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTextLayout>

using namespace tkl;
using namespace tkl::test;

namespace
{

enum class Asset { Good, Missing, NotAnImage };

QString source_assets()
{
    return QFileInfo(source_dir() + QStringLiteral("/assets")).canonicalFilePath();
}

void place(const QString &dir, const QString &name, Asset kind)
{
    const QString target = dir + QLatin1Char('/') + name;
    if (kind == Asset::Good) {
        QVERIFY(QFile::copy(source_assets() + QLatin1Char('/') + name, target));
    } else if (kind == Asset::NotAnImage) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("this is no PNG");
    }
}

} // namespace

Q_DECLARE_METATYPE(Asset)

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void asset_check_data()
    {
        QTest::addColumn<Asset>("icon");
        QTest::addColumn<Asset>("badge");
        QTest::addColumn<QString>("expected"); // %1 is the asset folder
        QTest::newRow("both present") << Asset::Good << Asset::Good << QString();
        QTest::newRow("badge missing")
            << Asset::Good << Asset::Missing << u8("하단 QK 로고: 파일 없음\n%1/qk_badge.png");
        QTest::newRow("both missing") << Asset::Missing << Asset::Missing
                                      << u8("상단 앱 로고: 파일 없음\n%1/app_icon.png\n\n"
                                            "하단 QK 로고: 파일 없음\n%1/qk_badge.png");
        QTest::newRow("icon is no image")
            << Asset::NotAnImage << Asset::Good << u8("상단 앱 로고: 이미지 로딩 실패\n%1/app_icon.png");
        QTest::newRow("no image, then missing") << Asset::NotAnImage << Asset::Missing
                                                << u8("상단 앱 로고: 이미지 로딩 실패\n%1/app_icon.png\n\n"
                                                      "하단 QK 로고: 파일 없음\n%1/qk_badge.png");
    }

    void asset_check()
    {
        QFETCH(Asset, icon);
        QFETCH(Asset, badge);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        place(dir.path(), QStringLiteral("app_icon.png"), icon);
        place(dir.path(), QStringLiteral("qk_badge.png"), badge);
        const auto [ok, message] = validate_required_assets(dir.path());
        QCOMPARE(ok, expected.isEmpty());
        QCOMPARE(message, expected.isEmpty() ? QString() : expected.arg(dir.path()));
    }

    // Its first font writes Korean, so a Korean text is set in one font and
    // not first tried in a Latin one.
    void the_program_font_writes_korean()
    {
        set_application_look(*qApp);
        const QString family = QFontInfo(QApplication::font()).family();
        QVERIFY2(QFontDatabase::writingSystems(family).contains(QFontDatabase::Korean), qPrintable(family));
    }

    // The greeting's Korean words and its emoji are each drawn by a font the
    // program's font names itself, not by one Qt had to search the desktop
    // for (that search was a good part of the first paint).
    void the_greeting_is_drawn_in_the_program_fonts_own_families()
    {
        set_application_look(*qApp);
        const QFont font = QApplication::font();
        for (const QString &text : {QStringLiteral("안녕하세요!"), QStringLiteral("👋")}) {
            QTextLayout layout(text, font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns();
            QVERIFY(!runs.isEmpty());
            for (const QGlyphRun &run : runs)
                QVERIFY2(font.families().contains(run.rawFont().familyName()),
                         qPrintable(text + QStringLiteral(": ") + run.rawFont().familyName() +
                                    QStringLiteral(" not in ") + font.families().join(QLatin1Char(','))));
        }
    }

    // The built program, shown an asset folder without the badge, explains
    // the problem in a box and ends with status 22 once the box is dismissed.
    void program_refuses_to_start_without_the_badge()
    {
        QTemporaryDir only_icon;
        place(only_icon.path(), QStringLiteral("app_icon.png"), Asset::Good);
        // The program finds its assets in the source tree; a private mount
        // namespace shows it a folder without the badge there instead.
        const QStringList private_mount{QStringLiteral("--user"),  QStringLiteral("--map-root-user"),
                                        QStringLiteral("--mount"), QStringLiteral(TKL_BIND_AND_EXEC),
                                        only_icon.path(),          source_assets()};
        if (run_command(QStringLiteral("unshare"), private_mount + QStringList{QStringLiteral("/bin/true")})
                .exit_code != 0)
            QSKIP("private mount namespaces (unshare --user --mount) are not available here");

        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral("unshare"), private_mount + QStringList{QStringLiteral(TKL_APP_EXE)});
        QVERIFY(program.waitForStarted());

        std::optional<QString> box;
        QVERIFY2(wait_for([&] { return (box = find_window(u8("^로고 리소스 오류$"))).has_value(); }, 30000),
                 "the box did not appear");
        QVERIFY(!find_window(QStringLiteral("^TarnwickLabQK$")).has_value());

        // What the user reads equals a box with the expected text, drawn by
        // the same toolkit with the program's style and font.
        const QString assets = source_assets();
        const QString expected = u8("TarnwickLabQK 로고를 불러오지 못했습니다.\n\n검색된 리소스 폴더:\n") +
                                 assets + u8("\n\n하단 QK 로고: 파일 없음\n") + assets +
                                 QStringLiteral("/qk_badge.png");
        set_application_look(*qApp);
        QMessageBox reference(QMessageBox::Critical, u8("로고 리소스 오류"), expected, QMessageBox::Ok);
        reference.show();
        QVERIFY(QTest::qWaitForWindowExposed(&reference));
        const QImage wanted = reference.grab().toImage().convertToFormat(QImage::Format_RGB32);
        reference.hide();
        QImage seen;
        const bool same = wait_for(
            [&] {
                seen = grab_root(window_geometry(*box)).convertToFormat(QImage::Format_RGB32);
                return seen == wanted;
            },
            10000);
        if (!same) {
            wanted.save(QDir::temp().filePath(QStringLiteral("tkl_expected_box.png")));
            seen.save(QDir::temp().filePath(QStringLiteral("tkl_seen_box.png")));
        }
        QVERIFY2(
            same,
            "the box differs from the expected one (see tkl_expected_box.png, tkl_seen_box.png in /tmp)");

        require_success(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 22);
    }
};

TKL_TEST_MAIN_X11(TestStartup, tkl::test::XDisplayOptions{})
#include "test_startup.moc"
