/*
 * Tests the recent-files panel from the disk to the dialogs, along with the helpers that format
 * sizes and pick extensions. Files of known age and content go into a temporary save folder,
 * refresh_recent turns them into rows, and the tests read the rows' widgets or press their
 * buttons. PanelFixture ties a panel to its actions and that folder. Effects outside the panel are
 * caught: UrlRecorder takes opened URLs, BoxAnswerer answers message boxes, and a shell script
 * plays the `open` tool. The URL handler and PATH belong to the whole process, so tests that
 * change them set them back.
 */
#include "main/recent_panel.h"
#include "main/widget_kit.h"
#include "support/test_env.h"

#include "support/box_answerer.h"
#include "support/mounts.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

using namespace tkl;
using tkl::test::BoxAnswerer;

namespace
{

// Receives the URLs that QDesktopServices would open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Kept in call order, since the tests compare the whole list at once.
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this by the string "open" given to setUrlHandler, so it must stay a
    // slot taking one QUrl; a rename would not be caught by the compiler.
    void open(const QUrl &url) { urls.append(url); }
};

// Writes a file with `bytes` bytes and the given age in minutes.
QString make_file(const QString &dir, const QString &name, int age_minutes, qint64 bytes = 10)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    // The content is only the letter x, so a file with an image's name made here does not decode
    // as one.
    file.write(QByteArray(bytes, 'x'));
    // The bytes have to reach the disk before the time is set; a write left for the closing of the
    // file would move the modification time back to now.
    file.flush();
    // An age of 3 gives -180 seconds. The tests rely on these ages for the order of the rows.
    file.setFileTime(QDateTime::currentDateTime().addSecs(-60LL * age_minutes),
                     QFileDevice::FileModificationTime);
    return path;
}

// Unlike make_file, this writes a picture that decodes: plain red and far wider than a thumbnail,
// so that cropping shows.
QString make_image(const QString &dir, const QString &name, int age_minutes, const char *format)
{
    const QString path = dir + QLatin1Char('/') + name;
    QImage image(400, 100, QImage::Format_RGB32);
    image.fill(Qt::red);
    if (!image.save(path, format))
        qFatal("cannot write %s", qPrintable(path));
    QFile file(path);
    // setFileTime needs an open file, and ReadWrite keeps the saved picture where WriteOnly would
    // empty it.
    file.open(QIODevice::ReadWrite);
    file.setFileTime(QDateTime::currentDateTime().addSecs(-60LL * age_minutes),
                     QFileDevice::FileModificationTime);
    return path;
}

// Drops the folder, which differs from run to run, and keeps the order.
QStringList names(const QStringList &paths)
{
    QStringList result;
    for (const QString &path : paths)
        result.append(QFileInfo(path).fileName());
    return result;
}

// Takes the names in the panel's own row order, so one comparison checks both which files are
// shown and how they are sorted.
QStringList row_names(const RecentPanel &panel)
{
    QStringList result;
    for (const RecentRow *row : panel.rows())
        result.append(QFileInfo(row->path).fileName());
    return result;
}

// Searches the row's children at every depth for an exact tooltip. Null means no such button,
// which some tests expect.
QPushButton *button_with_tooltip(QWidget *row, const QString &tooltip)
{
    for (auto *button : row->findChildren<QPushButton *>())
        if (button->toolTip() == tooltip)
            return button;
    return nullptr;
}

// A panel with its actions over a save folder that tests may change.
struct PanelFixture {
    explicit PanelFixture(RevealStyle reveal = RevealStyle::open_folder) : reveal_style(reveal) {}

    // The members are initialised in the order they stand in: save_dir needs root, and actions
    // needs reveal_style, window and panel. Destruction runs backwards, so the temporary folder
    // goes last.
    RevealStyle reveal_style;
    QTemporaryDir root;
    // Only the path is set here. A test makes the folder itself or leaves that to the actions.
    QString save_dir = root.path() + QStringLiteral("/Videos/TarnwickLabQK");
    QWidget window;
    // Owned by window as its child, so it is not deleted here.
    RecentPanel *panel = new RecentPanel(&window);
    // The lambda reads save_dir when it is called and holds a pointer to this fixture, so the
    // fixture must stay where it was built.
    RecentFileActions actions{&window, panel, [this] { return save_dir; }, reveal_style};

    // Refreshes the panel and waits until its thumbnails are made.
    bool refresh_with_thumbnails()
    {
        QSignalSpy ready(panel, &RecentPanel::thumbnails_ready);
        actions.refresh_recent();
        // Only a signal that arrives during the wait counts, so thumbnails_ready has to come
        // through the event loop after refresh_recent has returned. False means that ten seconds
        // passed without it.
        return ready.wait(10000);
    }
};

} // namespace

// Qt Test runs each private slot as a test of its own, and the panel tests build a new fixture
// each, so no files or rows pass from one to the next.
class TestRecentFiles : public QObject
{
    Q_OBJECT

private slots:
    // Fills the rows for human_size_table; Qt pairs the two by the _data suffix, and the column
    // names must match those in QFETCH.
    void human_size_table_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1 KB";
        // 1536 / 1024 is 1.5, and a half goes to the even neighbour, here 2. In the next row 2560
        // / 1024 is 2.5, which also gives 2.
        QTest::newRow("1536 half to even up") << qint64(1536) << "2 KB";
        QTest::newRow("2560 half to even down") << qint64(2560) << "2 KB";
        // The unit is chosen from the byte count before rounding: one byte short of a megabyte is
        // still counted in KB, and 1023.999 then rounds to 1024.
        QTest::newRow("1048575 rounds after the test") << qint64(1048575) << "1024 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1 MB";
        // From GB upwards one decimal is shown, while the smaller units are whole numbers.
        QTest::newRow("1 GB") << qint64(1073741824) << "1.0 GB";
        QTest::newRow("1.5 GB") << qint64(1610612736) << "1.5 GB";
        QTest::newRow("just under 1 TB") << qint64(1099511627775) << "1024.0 GB";
        QTest::newRow("1 TB") << qint64(1099511627776) << "1.0 TB";
        // 2 to the power 51 over 2 to the power 40 is 2048; TB is the last unit, so the number
        // grows past 1024.
        QTest::newRow("2048 TB, no larger unit") << qint64(2251799813685248) << "2048.0 TB";
    }
    void human_size_table()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(human_size(bytes), text);
    }

    void extensions()
    {
        QCOMPARE(file_extension(QStringLiteral("SHOT.PNG")), QStringLiteral("png"));
        // Only the part after the last dot counts, in lower case.
        QCOMPARE(file_extension(QStringLiteral("a.b.Mp4")), QStringLiteral("mp4"));
        // A name whose only dot comes first has no extension, which is why a file called ".mp4" is
        // left out of the list further down.
        QCOMPARE(file_extension(QStringLiteral(".png")), QString());
        QCOMPARE(file_extension(QStringLiteral("clip.")), QString());
        QCOMPARE(file_extension(QStringLiteral("README")), QString());
    }

    void empty_folder_shows_the_empty_text()
    {
        PanelFixture f;
        QDir().mkpath(f.save_dir);
        f.actions.refresh_recent();
        QVERIFY(f.panel->rows().isEmpty());
        auto *empty = f.panel->findChild<QLabel *>(QStringLiteral("RecentEmpty"));
        QVERIFY(empty);
        QCOMPARE(empty->text(), QStringLiteral("최근 파일이 없습니다."));
        QCOMPARE(empty->minimumHeight(), 120);
    }

    void three_newest_media_files_newest_first()
    {
        PanelFixture f;
        // Also creates the save folder itself, as mkpath makes the missing parents.
        QDir().mkpath(f.save_dir + QStringLiteral("/.segments"));
        // The ages follow neither the alphabet nor the order of creation, so only sorting by
        // modification time gives the expected list.
        make_file(f.save_dir, QStringLiteral("a.mp4"), 50);
        make_file(f.save_dir, QStringLiteral("b.mov"), 40);
        make_file(f.save_dir, QStringLiteral("c.mkv"), 3);
        make_file(f.save_dir, QStringLiteral("d.jpeg"), 20);
        // An upper-case extension counts as media too.
        make_file(f.save_dir, QStringLiteral("SHOT.PNG"), 10);
        // Not media, or not directly in the folder: never listed, however new.
        make_file(f.save_dir, QStringLiteral("notes.txt"), 0);
        // Age 0 makes these newer than every real entry, so one wrongly listed would come first.
        make_file(f.save_dir, QStringLiteral("stream.ts"), 0);
        make_file(f.save_dir, QStringLiteral("recording.log"), 0);
        make_file(f.save_dir, QStringLiteral(".mp4"), 0);
        // A recording's temporary files while its MP4 is being made.
        make_file(f.save_dir, QStringLiteral(".TarnwickLabQK_20260101_120000.recording.mp4"), 0);
        make_file(f.save_dir, QStringLiteral(".TarnwickLabQK_20260101_120000.recovered.mkv"), 0);
        make_file(f.save_dir + QStringLiteral("/.segments"), QStringLiteral("seg.mp4"), 0);
        // A folder with a picture's name: the extension alone does not make an entry.
        QDir().mkpath(f.save_dir + QStringLiteral("/folder.png"));

        // The listing returns all five media files; it is the panel that stops at three.
        QCOMPARE(names(list_recent_files(f.save_dir)),
                 QStringList({"c.mkv", "SHOT.PNG", "d.jpeg", "b.mov", "a.mp4"}));
        f.actions.refresh_recent();
        QCOMPARE(row_names(*f.panel), QStringList({"c.mkv", "SHOT.PNG", "d.jpeg"}));
        QVERIFY(!f.panel->findChild<QLabel *>(QStringLiteral("RecentEmpty")));

        // Index 1 is SHOT.PNG, ten minutes old, behind c.mkv at three.
        RecentRow *shot = f.panel->rows().at(1);
        auto *badge = shot->findChild<FormatBadge *>();
        QVERIFY(badge);
        QCOMPARE(badge->text(), QStringLiteral("PNG"));
        QCOMPARE(shot->height(), 68);
    }

    void rows_of_images_and_videos()
    {
        PanelFixture f;
        QDir().mkpath(f.save_dir);
        // 1536 bytes show up as "2 KB" in the meta line, by the rounding tested above.
        const QString mov = make_file(f.save_dir, QStringLiteral("clip.mov"), 1, 1536);
        const QString png = make_image(f.save_dir, QStringLiteral("shot.png"), 2, "PNG");
        make_file(f.save_dir, QStringLiteral("broken.jpg"), 3);
        // The signal has to come although one file is a video and another cannot be decoded.
        QVERIFY(f.refresh_with_thumbnails());
        const QList<RecentRow *> rows = f.panel->rows();
        QCOMPARE(rows.size(), 3);

        // The video: play button, play-icon thumbnail, meta line with time and size.
        QVERIFY(button_with_tooltip(rows[0], QStringLiteral("파일 열기")));
        // The slot is a blank of fixed size that an image's row has where a video's row has its
        // play button.
        QVERIFY(!rows[0]->findChild<QWidget *>(QStringLiteral("RecentEmptySlot")));
        auto *meta = rows[0]->findChild<QLabel *>(QStringLiteral("RecentMeta"));
        // Read back from the file, not worked out from the age, so the text matches to the second.
        const QString time = QFileInfo(mov).lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QCOMPARE(meta->text(), time + QStringLiteral("    2 KB"));
        QCOMPARE(rows[0]->findChild<FormatBadge *>()->text(), QStringLiteral("MOV"));

        // The image: a 400 x 100 picture fills the 92 x 54 box, cropped to it
        // with rounded corners.
        QVERIFY(!button_with_tooltip(rows[1], QStringLiteral("파일 열기")));
        auto *slot = rows[1]->findChild<QWidget *>(QStringLiteral("RecentEmptySlot"));
        QVERIFY(slot);
        QCOMPARE(slot->size(), QSize(34, 34));
        // The thumbnail label is found by its size, so a change of the 92 x 54 box must be made
        // here as well.
        QLabel *thumb = nullptr;
        for (auto *label : rows[1]->findChildren<QLabel *>())
            if (label->size() == QSize(92, 54))
                thumb = label;
        QVERIFY(thumb);
        // Scaled to the box's height, 400 x 100 becomes 216 x 54, so 124 columns are cut off to
        // leave 92.
        const QImage picture = thumb->pixmap().toImage();
        QCOMPARE(picture.size(), QSize(92, 54));
        QCOMPARE(picture.pixelColor(46, 27), QColor(Qt::red));
        // A transparent corner pixel shows that the corners are rounded; the centre checked above
        // must stay red.
        QCOMPARE(picture.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(picture.pixelColor(91, 53).alpha(), 0);
        QVERIFY(button_with_tooltip(rows[1], QStringLiteral("파일 관리자에서 열기")));
        QVERIFY(button_with_tooltip(rows[1], QStringLiteral("파일 삭제")));

        // An image that does not decode: an empty box, the row all the same.
        QCOMPARE(QFileInfo(rows[2]->path).fileName(), QStringLiteral("broken.jpg"));
        for (auto *label : rows[2]->findChildren<QLabel *>())
            if (label->size() == QSize(92, 54))
                QVERIFY(label->pixmap().isNull());
        Q_UNUSED(png);
    }

    void one_bit_and_indexed_images_keep_their_colours_in_the_thumbnail()
    {
        // Smooth scaling of a one-bit image in its own format turns it black.
        QImage mono(320, 200, QImage::Format_Mono);
        // Every pixel is index 0, the blue, so scaling has no second colour to mix in and the
        // centre must match exactly.
        mono.setColorTable({QColor(0x30, 0x60, 0xA0).rgb(), qRgb(255, 255, 255)});
        mono.fill(0);
        // Smaller than the box, so this one is scaled up, while the one-bit image is scaled down.
        QImage indexed(33, 17, QImage::Format_Indexed8);
        indexed.setColorTable({QColor(0x30, 0x60, 0xA0).rgb()});
        indexed.fill(0);
        for (const QImage &image : {mono, indexed}) {
            for (const qreal ratio : {1.0, 2.0}) {
                const QImage thumb = rounded_thumbnail(image, QSize(92, 54), ratio).toImage();
                // The size is in device pixels: at ratio 2 the thumbnail is 184 x 108.
                QCOMPARE(thumb.size(), QSize(92, 54) * ratio);
                QCOMPARE(thumb.pixelColor(thumb.width() / 2, thumb.height() / 2), QColor(0x30, 0x60, 0xA0));
                QCOMPARE(thumb.pixelColor(0, 0).alpha(), 0);
            }
        }

        PanelFixture f;
        QDir().mkpath(f.save_dir);
        QVERIFY(mono.save(f.save_dir + QStringLiteral("/a.png")));
        // Makes sure that the saved file really loads as a one-bit image; otherwise the panel's
        // part of this test would prove nothing.
        QCOMPARE(QImage(f.save_dir + QStringLiteral("/a.png")).depth(), 1);
        QVERIFY(f.refresh_with_thumbnails());
        QCOMPARE(f.panel->rows().size(), 1);
        for (auto *label : f.panel->rows().at(0)->findChildren<QLabel *>())
            if (label->size() == QSize(92, 54))
                QCOMPARE(label->pixmap().toImage().pixelColor(46, 27), QColor(0x30, 0x60, 0xA0));
    }

    // Thumbnails are kept between refreshes for files that did not change;
    // a file written anew under the same name shows its new picture.
    void a_changed_image_gets_a_new_thumbnail()
    {
        PanelFixture f;
        QDir().mkpath(f.save_dir);
        const QString path = f.save_dir + QStringLiteral("/shot.png");
        // Writes the picture under the same path each time and then sets its age, which is what
        // tells two versions apart.
        const auto write = [&](const QColor &colour, int age_minutes) {
            QImage image(120, 80, QImage::Format_RGB32);
            image.fill(colour);
            QVERIFY(image.save(path));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.setFileTime(QDateTime::currentDateTime().addSecs(-60LL * age_minutes),
                             QFileDevice::FileModificationTime);
        };
        // Looks up the row at each call, so no pointer to a row is held across a refresh.
        const auto centre = [&] {
            return f.panel->rows().at(0)->thumbnail->pixmap().toImage().pixelColor(46, 27);
        };
        write(Qt::blue, 5);
        QVERIFY(f.refresh_with_thumbnails());
        QCOMPARE(centre(), QColor(Qt::blue));
        // Nothing changed on disk, yet thumbnails_ready must still be sent, or the helper would
        // time out.
        QVERIFY(f.refresh_with_thumbnails());
        QCOMPARE(centre(), QColor(Qt::blue));
        // The age goes from 5 minutes to 1, so the modification time clearly differs even though
        // the picture's dimensions are the same.
        write(Qt::green, 1);
        QVERIFY(f.refresh_with_thumbnails());
        QCOMPARE(centre(), QColor(Qt::green));
    }

    void deleted_folder_is_created_again_and_opened()
    {
        PanelFixture f;
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        // The folder was never made here, so this first refresh has to create it, parents
        // included.
        f.actions.refresh_recent();
        QVERIFY(QFileInfo(f.save_dir).isDir());
        QVERIFY(QDir(f.save_dir).removeRecursively());
        f.actions.refresh_recent();
        QVERIFY(QFileInfo(f.save_dir).isDir());
        QVERIFY(f.panel->findChild<QLabel *>(QStringLiteral("RecentEmpty")));
        QVERIFY(QDir(f.save_dir).removeRecursively());
        // Opening creates a missing folder as well, without a refresh before it.
        f.actions.open_save_dir();
        QVERIFY(QFileInfo(f.save_dir).isDir());
        // Exactly one URL: the refreshes open nothing.
        QCOMPARE(recorder.urls, QList<QUrl>{QUrl::fromLocalFile(f.save_dir)});
        // The handler is process-wide; left in place, it would break
        // an_open_without_a_handler_is_told, which needs none.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    void reveal_of_a_vanished_file_refreshes_and_tells()
    {
        PanelFixture f;
        QDir().mkpath(f.save_dir);
        const QString gone = make_file(f.save_dir, QStringLiteral("gone.mp4"), 1);
        make_file(f.save_dir, QStringLiteral("kept.png"), 2);
        f.actions.refresh_recent();
        QCOMPARE(f.panel->rows().size(), 2);
        // Removed behind the panel's back, so its row is still there to be clicked.
        QFile::remove(gone);

        // Must exist before the click, because the message box appears and is answered while the
        // click is being handled.
        BoxAnswerer answerer;
        QTest::mouseClick(button_with_tooltip(f.panel->rows().at(0), QStringLiteral("파일 관리자에서 열기")),
                          Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), std::size_t(1));
        QCOMPARE(answerer.seen[0].title, QStringLiteral("파일 없음"));
        QCOMPARE(answerer.seen[0].text, QStringLiteral("파일이 이미 이동되었거나 삭제되었습니다."));
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Information);
        // The refresh comes with the message: the row is gone without another call from the test.
        QCOMPARE(row_names(*f.panel), QStringList({"kept.png"}));
    }

    void the_reveal_button_names_finder_only_on_macos()
    {
        // The style passed in decides the wording, not the system the test runs on, so both
        // wordings can be tested anywhere.
        PanelFixture f(RevealStyle::select_with_open_tool);
        QDir().mkpath(f.save_dir);
        make_file(f.save_dir, QStringLiteral("a.png"), 1);
        f.actions.refresh_recent();
        QVERIFY(button_with_tooltip(f.panel->rows().at(0), QStringLiteral("Finder에서 저장 위치 열기")));
        QVERIFY(!button_with_tooltip(f.panel->rows().at(0), QStringLiteral("파일 관리자에서 열기")));
    }

    void reveal_opens_the_parent_folder_off_macos()
    {
        PanelFixture f(RevealStyle::open_folder);
        QDir().mkpath(f.save_dir);
        const QString path = make_file(f.save_dir, QStringLiteral("a.png"), 1);
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        f.actions.reveal_path(path);
        f.actions.open_path(path);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // In call order: revealing gives the folder that holds the file, opening gives the file
        // itself.
        QCOMPARE(recorder.urls, QList<QUrl>({QUrl::fromLocalFile(f.save_dir), QUrl::fromLocalFile(path)}));
    }

    void reveal_on_macos_runs_open_dash_r()
    {
        PanelFixture f(RevealStyle::select_with_open_tool);
        QDir().mkpath(f.save_dir);
        const QString path = make_file(f.save_dir, QStringLiteral("clip.mp4"), 1);

        // A stand-in `open` that writes its arguments, one a line.
        const QString bin = f.root.path() + QStringLiteral("/bin");
        const QString args_file = f.root.path() + QStringLiteral("/open-args.txt");
        QDir().mkpath(bin);
        QFile script(bin + QStringLiteral("/open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The arguments go to a .tmp file that is then renamed, so args_file appears only once it
        // is complete and the wait below cannot read half of it.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.tmp'\nmv '%1.tmp' '%1'\n")
                         .arg(args_file)
                         .toUtf8());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QByteArray old_path = qgetenv("PATH");
        // Put in front, so that this `open` wins; the old entries stay because the script itself
        // needs mv.
        qputenv("PATH", bin.toUtf8() + ':' + old_path);

        BoxAnswerer answerer;
        f.actions.reveal_path(path);
        // The tool is a process of its own, so its output is polled for.
        QTRY_VERIFY(QFileInfo::exists(args_file));
        QFile args(args_file);
        QVERIFY(args.open(QIODevice::ReadOnly));
        // One argument a line shows that the path arrives whole, as a single argument after -R.
        QCOMPARE(QString::fromUtf8(args.readAll()), QStringLiteral("-R\n") + path + QLatin1Char('\n'));

        // Without `open` on the search path: the start failure is shown.
        qputenv("PATH", f.root.path().toUtf8() + "/nothing-here");
        f.actions.reveal_path(path);
        // Restored before the checks, since a failing check leaves the test at once.
        qputenv("PATH", old_path);
        // One box in all, so the successful reveal before it showed none.
        QCOMPARE(answerer.seen.size(), std::size_t(1));
        QCOMPARE(answerer.seen[0].title, QStringLiteral("저장 위치 열기 실패"));
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
        QVERIFY(answerer.seen[0].text.contains(QStringLiteral("open")));
    }

    void delete_asks_first()
    {
        PanelFixture f;
        QDir().mkpath(f.save_dir);
        // Four files for three rows: f4 is hidden at first and moves up once a row is deleted.
        for (int i = 1; i <= 4; ++i)
            make_file(f.save_dir, QStringLiteral("f%1.mp4").arg(i), i);
        f.actions.refresh_recent();
        QCOMPARE(row_names(*f.panel), QStringList({"f1.mp4", "f2.mp4", "f3.mp4"}));
        const QString first = f.panel->rows().at(0)->path;
        // The user's data folder, as a desktop has it (the trash is made in it).
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QVERIFY(QDir().mkpath(data));
        {
            BoxAnswerer no(QMessageBox::No);
            QTest::mouseClick(button_with_tooltip(f.panel->rows().at(0), QStringLiteral("파일 삭제")),
                              Qt::LeftButton);
            QCOMPARE(no.seen.size(), std::size_t(1));
            QCOMPARE(no.seen[0].title, QStringLiteral("파일 삭제"));
            QCOMPARE(no.seen[0].text, QStringLiteral("이 파일을 삭제할까요?\nf1.mp4"));
            QCOMPARE(no.seen[0].icon, QMessageBox::Question);
            QCOMPARE(no.buttons[0], QMessageBox::Yes | QMessageBox::No);
            QCOMPARE(no.default_buttons[0], QMessageBox::No);
            QStringList texts = no.button_texts[0];
            // The order of a message box's buttons depends on the platform, so the texts are
            // sorted before they are compared.
            texts.sort();
            QCOMPARE(texts, QStringList({"아니요", "예"}));
        }
        QVERIFY(QFileInfo::exists(first));
        QCOMPARE(row_names(*f.panel), QStringList({"f1.mp4", "f2.mp4", "f3.mp4"}));
        {
            BoxAnswerer yes(QMessageBox::Yes);
            QTest::mouseClick(button_with_tooltip(f.panel->rows().at(0), QStringLiteral("파일 삭제")),
                              Qt::LeftButton);
            // A single question: when the trash takes the file, there is no second one about
            // deleting for good.
            QCOMPARE(yes.seen.size(), std::size_t(1));
        }
        // In the desktop's trash, not gone for good.
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(QFileInfo::exists(data + QStringLiteral("/Trash/files/f1.mp4")));
        QCOMPARE(row_names(*f.panel), QStringList({"f2.mp4", "f3.mp4", "f4.mp4"}));

        // A file that is already gone counts as deleted.
        QFile::remove(f.panel->rows().at(0)->path);
        {
            BoxAnswerer yes(QMessageBox::Yes);
            f.actions.delete_path(f.panel->rows().at(0)->path);
            // The question is still asked, but no error follows for the missing file.
            QCOMPARE(yes.seen.size(), std::size_t(1));
        }
        QCOMPARE(row_names(*f.panel), QStringList({"f3.mp4", "f4.mp4"}));
    }

    void failed_delete_is_shown_and_leaves_the_panel()
    {
        PanelFixture f;
        QDir().mkpath(f.save_dir);
        const QString path = make_file(f.save_dir, QStringLiteral("a.mp4"), 1);
        make_file(f.save_dir, QStringLiteral("b.mp4"), 2);
        f.actions.refresh_recent();
        // Keeps the row pointers: the comparison at the end asks for the very same widgets, so a
        // panel rebuilt with equal names would fail it.
        const QList<RecentRow *> before = f.panel->rows();
        // A read-only folder: the file can go neither to a trash nor away.
        tkl::test::ReadOnly read_only(f.save_dir);
        // Where the folder cannot be made read-only the delete would succeed, so the test is
        // skipped with the reason.
        if (!read_only.failure().isEmpty())
            QSKIP(qPrintable(read_only.failure()));

        BoxAnswerer yes(QMessageBox::Yes);
        f.actions.delete_path(path);
        // Yes is given to all three boxes: the first question, the one about deleting for good,
        // and the error.
        QCOMPARE(yes.seen.size(), std::size_t(3));
        // Without a trash the user is asked again, "아니요" being the default.
        QCOMPARE(yes.seen[1].text, QStringLiteral("휴지통으로 옮길 수 없습니다. 완전히 삭제할까요?\na.mp4"));
        QCOMPARE(yes.default_buttons[1], QMessageBox::No);
        QCOMPARE(yes.seen[2].title, QStringLiteral("삭제 실패"));
        QCOMPARE(yes.seen[2].icon, QMessageBox::Critical);
        QVERIFY(yes.seen[2].text.contains(path));
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(f.panel->rows(), before);
    }

    void an_open_without_a_handler_is_told()
    {
        PanelFixture f;
        QDir().mkpath(f.save_dir);
        const QString path = make_file(f.save_dir, QStringLiteral("a.mp4"), 1);
        // This desktop (offscreen) has nothing that opens files or folders.
        BoxAnswerer answerer;
        f.actions.open_save_dir();
        f.actions.reveal_path(path);
        f.actions.open_path(path);
        // One box for each call, in call order, so every action reports its own failure under its
        // own title.
        QCOMPARE(answerer.seen.size(), std::size_t(3));
        const QStringList titles{answerer.seen[0].title, answerer.seen[1].title, answerer.seen[2].title};
        QCOMPARE(titles, QStringList({"저장 폴더 열기 실패", "저장 위치 열기 실패", "파일 열기 실패"}));
        QVERIFY(answerer.seen[2].text.contains(path));
    }
};

TKL_TEST_MAIN(TestRecentFiles)
#include "test_recent_files.moc"
