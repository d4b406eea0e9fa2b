/*
 * Checks that grabbed pictures are saved under timestamp names, encoded by format and quality, and
 * kept apart from whatever already holds a name. A fake grabber computes its pixels by formula,
 * and an opener for it is passed to save_screen_shot or grab_shot, so no real screen is read and
 * the expected bytes are known. The saves use one fixed time or the second after it, which makes
 * names collide on purpose. Tests that write files use their own temporary folders and then
 * compare the returned result, the file and often the folder's entries.
 */
#include "capture/screenshot.h"
#include "platform/error.h"
#include "platform/screen_grabber.h"
#include "support/mounts.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace tkl;

namespace
{

// Grabs from a fixed picture; `scale` > 1 delivers more pixels than asked for,
// as a grabber on a dense display does.
class FakeGrabber : public platform::ScreenGrabber
{
public:
    FakeGrabber(int scale, quint8 tint, bool fails) : _scale(scale), _tint(tint), _fails(fails) {}

    std::vector<platform::GrabRect> monitors() override { return {{0, 0, 800, 600}}; }

    platform::GrabbedImage grab(const platform::GrabRect &rect) override
    {
        if (_fails)
            throw Error(QStringLiteral("화면을 캡처할 수 없습니다: 가짜 오류"));
        platform::GrabbedImage image;
        image.width = rect.width * _scale;
        image.height = rect.height * _scale;
        // Rows are packed at three bytes per pixel without padding, so row y starts at y * width *
        // 3. Widening the first factor makes the whole product a qsizetype.
        image.rgb.resize(qsizetype(image.width) * image.height * 3);
        auto *p = reinterpret_cast<uchar *>(image.rgb.data());
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x, p += 3) {
                // The casts wrap at 256: with rect.left 10, x = 50 gives 260, stored as 4. The
                // tint touches only the blue byte, so two tints give pictures of equal size but
                // different content.
                p[0] = uchar(x * 5 + rect.left);
                p[1] = uchar(y * 3 + rect.top);
                p[2] = uchar((x ^ y) + _tint);
            }
        return image;
    }

private:
    int _scale;
    quint8 _tint;
    bool _fails;
};

// Wraps the settings in an opener that builds a new grabber on each call. They are captured by
// value, so the opener stays valid after this function returns.
GrabberOpener fake(int scale = 1, quint8 tint = 0, bool fails = false)
{
    return [=] { return std::make_unique<FakeGrabber>(scale, tint, fails); };
}

// Passed to the saves in place of the clock, so names are predictable: this value becomes
// 20250102_090503, with zeros filled in for the month, day, hour, minute and second.
const QDateTime WHEN(QDate(2025, 1, 2), QTime(9, 5, 3));
const QRect RECT(10, 20, 64, 48);

// A file that can't be opened gives an empty array, the same as an empty file.
QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hidden and System are asked for so that hidden temporary files and dangling links show up too; a
// plain listing would leave them out. Sorting by name makes the list comparable.
QStringList all_entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

} // namespace

// QtTest finds the private slots through the meta-object and runs them in order of declaration; a
// slot ending in _data supplies the rows for the test of the same name. No state is kept in the
// class, so tests can be moved or run alone.
class TestScreenshot : public QObject
{
    Q_OBJECT

private slots:
    void timestamp_name_formats_local_time()
    {
        // The prefix keeps its case while the extension is put in lower case.
        QCOMPARE(timestamp_name("TarnwickLabQK", "PNG", WHEN),
                 QStringLiteral("TarnwickLabQK_20250102_090503.png"));
        QCOMPARE(timestamp_name("Rec", "Mp4", QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59))),
                 QStringLiteral("Rec_20251231_235959.mp4"));
        // Without a time argument the name uses the current clock. A second may tick over during
        // the call, so the clock is read on both sides and a match with either reading is
        // accepted.
        const QDateTime before = QDateTime::currentDateTime();
        const QString now = timestamp_name("TarnwickLabQK", "jpg");
        const QDateTime after = QDateTime::currentDateTime();
        QVERIFY(now == timestamp_name("TarnwickLabQK", "jpg", before) ||
                now == timestamp_name("TarnwickLabQK", "jpg", after));
    }

    void format_chooses_extension_and_encoder_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("extension");
        for (const char *f : {"JPG", "jpg", "JPEG", "jpeg", "Jpeg"})
            QTest::newRow(f) << QString::fromLatin1(f) << QStringLiteral("jpg");
        // Whatever isn't a spelling of JPEG falls back to PNG, the empty string included. The
        // trailing space in the last value shows that the format isn't trimmed, and the quotes in
        // the row names keep such values readable.
        for (const char *f : {"PNG", "png", "", "BMP", "gif", "jpg "})
            QTest::addRow("'%s'", f) << QString::fromLatin1(f) << QStringLiteral("png");
    }

    void format_chooses_extension_and_encoder()
    {
        QFETCH(QString, format);
        QFETCH(QString, extension);
        QCOMPARE(screenshot_extension(format), extension);
        QTemporaryDir dir;
        // Both saves share a folder and a second, so the second one must get the suffix _1. They
        // differ only in quality, which makes the two files comparable below.
        const CaptureResult good = save_screen_shot(RECT, dir.path(), format, 95, fake(), WHEN);
        const CaptureResult poor = save_screen_shot(RECT, dir.path(), format, 10, fake(), WHEN);
        QCOMPARE(QFileInfo(good.path).fileName(), "TarnwickLabQK_20250102_090503." + extension);
        QCOMPARE(QFileInfo(poor.path).fileName(), "TarnwickLabQK_20250102_090503_1." + extension);
        QImageReader reader(good.path);
        // Makes the reader look at the bytes and not the suffix; otherwise a PNG stored under a
        // .jpg name could go unnoticed.
        reader.setDecideFormatFromContent(true);
        QCOMPARE(reader.format(), extension == "jpg" ? QByteArray("jpeg") : QByteArray("png"));
        const QImage image = reader.read();
        QCOMPARE(image.size(), QSize(64, 48));
        if (extension == "jpg") {
            QVERIFY(QFileInfo(good.path).size() > QFileInfo(poor.path).size());
        } else {
            QCOMPARE(read_all(good.path), read_all(poor.path)); // the quality is ignored
            // Runs the same formula again to get the expected pixels. They are compared row by row
            // because QImage pads scan lines to four bytes while the grab has no padding; here a
            // row is 64 * 3 = 192 bytes in both.
            platform::GrabbedImage expected = FakeGrabber(1, 0, false).grab({10, 20, 64, 48});
            const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
            for (int y = 0; y < 48; ++y)
                QCOMPARE(QByteArray(reinterpret_cast<const char *>(rgb.constScanLine(y)), 64 * 3),
                         expected.rgb.mid(qsizetype(y) * 64 * 3, 64 * 3));
        }
    }

    void missing_folders_are_created()
    {
        QTemporaryDir dir;
        // Four levels are missing, and the last has a non-ASCII name, so both recursive creation
        // and the encoding of the path are exercised.
        const QString deep = dir.path() + "/a/b/c/사진";
        const CaptureResult r = save_screen_shot(RECT, deep, "PNG", 95, fake(), WHEN);
        QCOMPARE(r.path, deep + "/TarnwickLabQK_20250102_090503.png");
        QVERIFY(QFileInfo(r.path).isFile());
        QCOMPARE(all_entries(deep), QStringList{"TarnwickLabQK_20250102_090503.png"});
    }

    void same_second_never_overwrites()
    {
        QTemporaryDir dir;
        // Someone else's file already holds the name.
        {
            QFile f(dir.filePath("TarnwickLabQK_20250102_090503.png"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        }
        QStringList paths;
        QList<QByteArray> contents;
        // The tint makes every picture different, so a file overwritten by a later save would show
        // in the contents read back below.
        for (quint8 tint : {1, 2, 3}) {
            const CaptureResult r = save_screen_shot(RECT, dir.path(), "png", 95, fake(1, tint), WHEN);
            paths << QFileInfo(r.path).fileName();
            contents << read_all(r.path);
        }
        QCOMPARE(paths,
                 (QStringList{"TarnwickLabQK_20250102_090503_1.png", "TarnwickLabQK_20250102_090503_2.png",
                              "TarnwickLabQK_20250102_090503_3.png"}));
        QCOMPARE(read_all(dir.filePath("TarnwickLabQK_20250102_090503.png")), QByteArray("keep me"));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(read_all(dir.filePath(paths[i])), contents[i]);
        QVERIFY(contents[0] != contents[1] && contents[1] != contents[2]);
        // The file placed beforehand plus three screenshots.
        QCOMPARE(all_entries(dir.path()).size(), 4); // no temporary file left over
        // A different second starts again without a number.
        const CaptureResult next = save_screen_shot(RECT, dir.path(), "png", 95, fake(), WHEN.addSecs(1));
        QCOMPARE(QFileInfo(next.path).fileName(), QStringLiteral("TarnwickLabQK_20250102_090504.png"));
    }

    // A picture grabbed to be edited first is saved under the same names
    // and rules: exactly its pixels in PNG, JPEG by the setting, never over
    // another file.
    void an_edited_picture_is_saved_like_a_screenshot()
    {
        QTemporaryDir dir;
        // The asked rectangle stays in screen coordinates while the image has the delivered
        // pixels: 64 by 48 at scale 2 becomes 128 by 96.
        const GrabbedShot shot = grab_shot(RECT, fake(2));
        QCOMPARE(shot.rect, RECT);
        QCOMPARE(shot.image.size(), QSize(128, 96));
        // Without a region the whole area is taken, here the fake's single monitor.
        QCOMPARE(grab_shot(std::nullopt, fake()).rect, QRect(0, 0, 800, 600));
        QImage edited = shot.image;
        edited.setPixel(7, 9, qRgb(255, 0, 0));
        const CaptureResult first = save_image(edited, dir.path(), "PNG", 95, WHEN);
        const CaptureResult second = save_image(edited, dir.path(), "png", 95, WHEN);
        const CaptureResult jpeg = save_image(edited, dir.path(), "JPG", 90, WHEN);
        QCOMPARE(QFileInfo(first.path).fileName(), QStringLiteral("TarnwickLabQK_20250102_090503.png"));
        QCOMPARE(QFileInfo(second.path).fileName(), QStringLiteral("TarnwickLabQK_20250102_090503_1.png"));
        // A name counts as taken only with its extension, so the JPEG gets no number although two
        // PNG files share its timestamp.
        QCOMPARE(QFileInfo(jpeg.path).fileName(), QStringLiteral("TarnwickLabQK_20250102_090503.jpg"));
        // QImage equality also compares the pixel format, so the loaded file is converted first; a
        // PNG may load in another format.
        QCOMPARE(QImage(first.path).convertToFormat(QImage::Format_RGB32), edited);
        QCOMPARE(first.image, edited);
        QCOMPARE(QImageReader(jpeg.path).format(), QByteArray("jpeg"));
        QCOMPARE(all_entries(dir.path()).size(), 3);
        // A null image must raise an error and add nothing to the folder, hence the same count of
        // three afterwards.
        QVERIFY(tkl::test::error_of([&] { save_image(QImage(), dir.path(), "PNG", 95, WHEN); }) !=
                "<no error>");
        QCOMPARE(all_entries(dir.path()).size(), 3);
    }

    void links_planted_under_the_next_names_are_left_alone()
    {
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        // One link points into another folder, one points nowhere.
        const QString into = elsewhere.filePath("planted.png");
        // Neither target exists, so a check that follows links would take both names for free.
        // Writing through this first link would create planted.png, since its folder is there.
        QVERIFY(QFile::link(into, dir.filePath("TarnwickLabQK_20250102_090503.png")));
        QVERIFY(QFile::link(elsewhere.filePath("missing/x.png"),
                            dir.filePath("TarnwickLabQK_20250102_090503_1.png")));

        const CaptureResult r = save_screen_shot(RECT, dir.path(), "png", 95, fake(), WHEN);
        // Both link names count as taken, so the first free one is _2.
        QCOMPARE(QFileInfo(r.path).fileName(), QStringLiteral("TarnwickLabQK_20250102_090503_2.png"));
        QVERIFY(!QFileInfo(r.path).isSymLink());
        QCOMPARE(QImage(r.path).size(), RECT.size());
        // Nothing was written through either link, and both are as planted.
        QVERIFY(all_entries(elsewhere.path()).isEmpty());
        QCOMPARE(QFileInfo(dir.filePath("TarnwickLabQK_20250102_090503.png")).symLinkTarget(), into);
        QVERIFY(QFileInfo(dir.filePath("TarnwickLabQK_20250102_090503_1.png")).isSymLink());
        QCOMPARE(all_entries(dir.path()).size(), 3);
    }

    void result_reports_the_grabbed_size_and_picture()
    {
        // A dense display delivers twice the logical size.
        QTemporaryDir dir;
        const CaptureResult r = save_screen_shot(RECT, dir.path(), "PNG", 95, fake(2), WHEN);
        QCOMPARE(r.width, 128);
        QCOMPARE(r.height, 96);
        QCOMPARE(QImage(r.path).size(), QSize(128, 96));
        // The picture handed on (to the clipboard) is the one in the file.
        QCOMPARE(r.image, QImage(r.path).convertToFormat(QImage::Format_RGB32));
    }

    void failed_grab_leaves_no_file()
    {
        QTemporaryDir dir;
        try {
            // The fake throws while grabbing, and its own text must reach the caller.
            save_screen_shot(RECT, dir.path(), "PNG", 95, fake(1, 0, true), WHEN);
            QFAIL("no error");
        } catch (const Error &e) {
            QVERIFY(e.message().contains("가짜 오류"));
        }
        QCOMPARE(all_entries(dir.path()), QStringList());
    }

    void folder_that_cannot_be_created_is_an_error()
    {
        QTemporaryDir dir;
        {
            QFile f(dir.filePath("file"));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The parent is a regular file, so creating the folder fails whatever permissions the user
        // running the test has.
        const QString blocked = dir.filePath("file/shots");
        try {
            save_screen_shot(RECT, blocked, "PNG", 95, fake(), WHEN);
            QFAIL("no error");
        } catch (const Error &e) {
            QVERIFY2(e.message().startsWith("저장 폴더를 만들 수 없습니다"), qPrintable(e.message()));
            QVERIFY(e.message().contains(QDir::toNativeSeparators(blocked)));
            // and the system's cause after the colon
            QVERIFY(e.message().section(": ", 1).size() > 3);
        }
        QCOMPARE(all_entries(dir.path()), QStringList{"file"});
    }

    // The user is told what to do about it: free space, or another folder.
    void a_full_disk_or_read_only_folder_is_named_data()
    {
        QTest::addColumn<bool>("full_disk");
        QTest::addColumn<QString>("cause");
        QTest::newRow("full disk") << true << QStringLiteral("디스크 공간이 부족합니다: ");
        QTest::newRow("read-only folder") << false << QStringLiteral("읽기 전용 폴더입니다: ");
    }
    void a_full_disk_or_read_only_folder_is_named()
    {
        QFETCH(bool, full_disk);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        const QString folder = dir.filePath("shots");
        QDir().mkpath(folder);
        // The guards live until the test returns, so the folder stays full or read-only through
        // the checks. Being declared after the temporary folder, they are destroyed before it is
        // removed.
        std::unique_ptr<test::SmallDisk> disk;
        std::unique_ptr<test::ReadOnly> read_only;
        if (full_disk) {
            disk = std::make_unique<test::SmallDisk>(folder, 2 << 20);
            // A machine that can't set up this condition skips the row and doesn't fail it.
            if (!disk->failure().isEmpty())
                QSKIP(qPrintable(disk->failure()));
            disk->fill();
        } else {
            read_only = std::make_unique<test::ReadOnly>(folder);
            if (!read_only->failure().isEmpty())
                QSKIP(qPrintable(read_only->failure()));
        }
        try {
            save_screen_shot(QRect(0, 0, 800, 600), folder, "PNG", 95, fake(), WHEN);
            QFAIL("no error");
        } catch (const Error &e) {
            // The cause must be followed directly by the folder in native notation, and the text
            // for an unknown error must not appear.
            QVERIFY2(e.message().contains(cause + QDir::toNativeSeparators(folder)), qPrintable(e.message()));
            QVERIFY2(!e.message().contains("알 수 없는 오류"), qPrintable(e.message()));
        }
        // No screenshot and no half-written file is left.
        QVERIFY(all_entries(folder).filter(QRegularExpression("TarnwickLabQK")).isEmpty());
    }
};

TKL_TEST_MAIN(TestScreenshot)
#include "test_screenshot.moc"
