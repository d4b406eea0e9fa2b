// A user starts TarnwickLabQK on a desktop of two monitors, clicks the card
// "전체 화면 캡처", and gets the whole desktop as a PNG in the save folder and
// on the clipboard, with the status line reporting it for 1.8 s.
#include "app_driver.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

using namespace tkl::test;

namespace
{

const QColor DESKTOP(0x20, 0x40, 0x60);
const QRgb GREEN = qRgb(0x10, 0xA4, 0x66);

bool has_pixel(const QImage &image, QRgb colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                return true;
    return false;
}

QImage rgb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestE2eScreenshot : public QObject
{
    Q_OBJECT
private slots:
    void full_screen_capture_from_the_card()
    {
        require_success(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), DESKTOP.name()});
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(TKL_APP_EXE), {});
        QVERIFY(program.waitForStarted());
        const auto stop = qScopeGuard([&] {
            program.terminate();
            program.waitForFinished(5000);
        });

        std::optional<QString> window;
        QVERIFY(wait_for(
            [&] { return (window = find_window(QStringLiteral("^TarnwickLabQK$"))).has_value(); }, 30000));
        const QRect frame = window_geometry(*window);
        QCOMPARE(frame.size(), QSize(1480, 980));
        // The status line sits at the foot of the 365 px sidebar.
        const QRect status_area(frame.left() + 20, frame.bottom() - 50, 320, 50);
        QImage ready;
        QVERIFY(wait_for([&] { return has_pixel(ready = grab_root(status_area), GREEN); }, 20000));

        // The middle card of the first row: its centre column lies in the
        // middle of the content page; its green icon is the first green there.
        const int column = frame.left() + 365 + (frame.width() - 365) / 2;
        const QImage strip = grab_root(QRect(column - 3, frame.top(), 7, frame.height()));
        int icon_y = -1;
        for (int y = 0; y < strip.height() && icon_y < 0; ++y)
            if ((strip.pixel(3, y) & 0xFFFFFF) == (GREEN & 0xFFFFFF))
                icon_y = frame.top() + y;
        QVERIFY2(icon_y >= 0, "no card icon found");
        require_success(QStringLiteral("xdotool"),
                        {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(column),
                         QString::number(icon_y + 10), QStringLiteral("click"), QStringLiteral("1")});

        // One file appears in the default save folder.
        const QDir save_dir(QDir::homePath() + QStringLiteral("/Videos/TarnwickLabQK"));
        QStringList files;
        QVERIFY2(wait_for([&] { return !(files = save_dir.entryList(QDir::Files)).isEmpty(); }, 30000),
                 "no screenshot was saved");
        // The status line reports the save once the window is back.
        QImage saved_status;
        QVERIFY(wait_for(
            [&] {
                saved_status = grab_root(status_area);
                return saved_status != ready && has_pixel(saved_status, GREEN);
            },
            20000));
        files = save_dir.entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^TarnwickLabQK_\\d{8}_\\d{6}\\.png$"))
                     .match(files[0])
                     .hasMatch(),
                 qPrintable(files[0]));
        const QString path = save_dir.filePath(files[0]);
        const QDateTime written = QFileInfo(path).lastModified();

        // The picture is the whole desktop of both monitors, without the window.
        const QImage picture = rgb(QImage(path));
        QCOMPARE(picture.size(), QSize(3840, 1080));
        QImage desktop(picture.size(), QImage::Format_RGB32);
        desktop.fill(DESKTOP);
        QVERIFY(picture == desktop);

        // The clipboard holds the same image.
        const QImage clipboard = rgb(QImage::fromData(read_clipboard(QStringLiteral("image/png")), "PNG"));
        QCOMPARE(clipboard.size(), picture.size());
        QVERIFY(clipboard == picture);
        QVERIFY(find_window(QStringLiteral("^TarnwickLabQK$")).has_value());

        // The ready text comes back, no sooner than 1.8 s after the save.
        QVERIFY(wait_for([&] { return grab_root(status_area) == ready; }, 20000));
        QVERIFY2(written.msecsTo(QDateTime::currentDateTime()) >= 1800,
                 qPrintable(QString::number(written.msecsTo(QDateTime::currentDateTime()))));
    }
};

TKL_TEST_MAIN_X11(TestE2eScreenshot, (tkl::test::XDisplayOptions{3840, 1080, true, false}))
#include "test_e2e_screenshot.moc"
