/*
 * Compares grabs of a real X11 display with a picture painted on its root window beforehand. The
 * setup paints a known pattern and reads it back; the tests then grab the screen directly or
 * through the capture functions and expect the same pixels, exactly for PNG and closely for JPEG.
 * The pattern on the display is shared state, so a test that paints something else has to put it
 * back. Other tests watch how long pixels and shared memory live, using a keeper passed from
 * grabber to grabber and the process's own memory map.
 */
#include "capture/screenshot.h"
#include "platform/error.h"
#include "platform/screen_grabber.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>

using namespace tkl;

namespace
{

// Two monitors of 1920 by 1080 side by side, with the seam at x = 1920.
constexpr int WIDTH = 3840;
constexpr int HEIGHT = 1080;

// Smooth colours that differ on every monitor and shift with every pixel
// step somewhere, noisy squares (which JPEG can't smooth away and a one-pixel
// shift can't hide), and text.
QImage test_pattern()
{
    QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
    for (int y = 0; y < HEIGHT; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Integer division keeps the channels in range: red reaches 3839 * 255 / 3840 = 254 at the
        // right edge. Blue follows the diagonal in the left half and falls from 255 to 40 down the
        // right half, so swapped monitors would not match.
        for (int x = 0; x < WIDTH; ++x)
            line[x] =
                qRgb(x * 255 / WIDTH, y * 255 / HEIGHT, x < WIDTH / 2 ? (x + y) / 8 % 256 : 255 - y / 5);
    }
    // A fixed seed gives the same noise on every run.
    QRandomGenerator random(42);
    // The second square covers x from 1880 to 1959 and so straddles the seam; the first and third
    // sit in opposite corners, where a cut-off edge would show.
    for (const QPoint at :
         {QPoint(0, 0), QPoint(1880, 500), QPoint(WIDTH - 80, HEIGHT - 80), QPoint(2500, 40)})
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x)
                image.setPixel(at.x() + x, at.y() + y, random.generate() | 0xff000000u);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.setFont(QFont(QStringLiteral("Noto Sans CJK KR"), 28));
    painter.drawText(QRect(1500, 300, 900, 100), Qt::AlignCenter,
                     QStringLiteral("두 모니터 경계 TarnwickLabQK"));
    return image;
}

// A file that can't be loaded gives a null image. Others are converted to the pattern's format,
// because QImage equality compares formats too.
QImage load_rgb(const QString &path)
{
    QImage image(path);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

// Mean absolute difference per channel.
double mean_error(const QImage &a, const QImage &b)
{
    // Both images need 32-bit pixels, and b must be at least as large as a, whose size drives the
    // loops.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *la = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qRed(la[x]) - qRed(lb[x])) + std::abs(qGreen(la[x]) - qGreen(lb[x])) +
                   std::abs(qBlue(la[x]) - qBlue(lb[x]));
    }
    // If one channel is off by 3 in every pixel, the result is 1.0. A null image gives 0 / 0, a
    // NaN, which fails the comparisons made with it.
    return sum / (3.0 * a.width() * a.height());
}

// This process's mappings of at least `least` bytes, from /proc/self/smaps:
// where they start, their size and name, and whether huge pages were asked
// for them.
struct Mapping {
    quintptr start = 0;
    qsizetype size = 0;
    QByteArray name;
    bool huge_pages = false;
};
// Each mapping in smaps is a header line, "start-end" in hex followed by permissions, offset,
// device, inode and name, and then lines of details. An unreadable file gives an empty list.
std::vector<Mapping> large_mappings(qsizetype least)
{
    std::vector<Mapping> list;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return list;
    // The mapping being read. It can't be stored at its header, since its flags come several lines
    // later; the next header or the end of the file completes it.
    std::optional<Mapping> mapping;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        const QList<QByteArray> range = fields.value(0).split('-');
        bool is_range = range.size() == 2;
        // The conversion clears is_range when the part before the dash isn't hex, so only true
        // headers pass.
        const quintptr start = is_range ? range[0].toULongLong(&is_range, 16) : 0;
        if (is_range) {
            if (mapping && mapping->size >= least)
                list.push_back(*mapping);
            // The name is the sixth field; for an anonymous mapping value(5) gives an empty array.
            mapping = Mapping{start, qsizetype(range[1].toULongLong(nullptr, 16) - start), fields.value(5)};
        } else if (mapping && fields.value(0) == "VmFlags:") {
            // The kernel lists "hg" for mappings advised to use huge pages, which says that they
            // were asked for, not that they were granted.
            mapping->huge_pages = fields.contains("hg");
        }
    }
    // No header follows the last mapping, so it is added here.
    if (mapping && mapping->size >= least)
        list.push_back(*mapping);
    return list;
}

// How many of `mappings` asked for huge pages.
qsizetype huge_page_mappings(const std::vector<Mapping> &mappings)
{
    return std::count_if(mappings.begin(), mappings.end(), [](const Mapping &m) { return m.huge_pages; });
}

QImage to_image(const platform::GrabbedImage &grab)
{
    // The first QImage only refers to these bytes; the conversion makes a copy of its own before
    // they go out of scope. The row length is passed because QImage otherwise assumes padding to
    // four bytes: at width 301 a row has 903 bytes, not 904.
    const QByteArray rgb = platform::rgb_bytes(grab);
    return QImage(reinterpret_cast<const uchar *>(rgb.constData()), grab.width, grab.height,
                  qsizetype(grab.width) * 3, QImage::Format_RGB888)
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestScreenshotX11 : public QObject
{
    Q_OBJECT

    QImage _pattern;
    // Shared by several tests, so names may collide within a second and get a number.
    QTemporaryDir _dir;
    // Grabs keep their shared memory from one to the next, as in the program.
    std::shared_ptr<platform::X11SegmentKeeper> _keeper = platform::make_x11_segment_keeper();

    std::unique_ptr<platform::ScreenGrabber> open_screen() const
    {
        return platform::open_x11_screen_grabber({{}, true, _keeper});
    }
    // The opener holds a pointer to this object and must not outlive it.
    GrabberOpener screen() const
    {
        return [this] { return open_screen(); };
    }

private slots:
    // QtTest runs this slot before the tests and skips them if it fails. Reading the display back
    // by a separate route means that a later mismatch points to the grabber and not to the
    // painting.
    void initTestCase()
    {
        _pattern = test_pattern();
        test::paint_root(_pattern);
        QCOMPARE(test::grab_root(), _pattern); // the display shows what we painted
    }

    void monitors_bound_all_screens_like_qt()
    {
        const auto grabber = open_screen();
        const std::vector<platform::GrabRect> list = grabber->monitors();
        QCOMPARE(list.size(), size_t(3));
        const auto rect = [](const platform::GrabRect &r) { return QRect(r.left, r.top, r.width, r.height); };
        QCOMPARE(rect(list[0]), QRect(0, 0, WIDTH, HEIGHT));
        QCOMPARE(rect(list[0]), QGuiApplication::primaryScreen()->virtualGeometry());
        // The first entry is the whole desktop and the rest are single monitors. Their order isn't
        // part of the check, so they are sorted from left to right.
        QList<QRect> monitors{rect(list[1]), rect(list[2])};
        std::sort(monitors.begin(), monitors.end(), [](QRect a, QRect b) { return a.x() < b.x(); });
        QCOMPARE(monitors, (QList<QRect>{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)}));
    }

    void full_desktop_equals_the_pattern()
    {
        const CaptureResult r = capture_all_monitors(_dir.path(), QStringLiteral("PNG"), 95, screen());
        // No time is passed in, so only the shape of the name can be checked, with an optional
        // collision number.
        QVERIFY(QRegularExpression(QStringLiteral("^TarnwickLabQK_\\d{8}_\\d{6}(_\\d+)?\\.png$"))
                    .match(QFileInfo(r.path).fileName())
                    .hasMatch());
        QCOMPARE(QFileInfo(r.path).absolutePath(), QFileInfo(_dir.path()).absoluteFilePath());
        QCOMPARE(QSize(r.width, r.height), QSize(WIDTH, HEIGHT));
        QCOMPARE(load_rgb(r.path), _pattern);
    }

    void shared_memory_and_plain_grabs_agree_data()
    {
        QTest::addColumn<bool>("shared_memory");
        QTest::newRow("MIT-SHM") << true;
        QTest::newRow("GetImage") << false;
    }

    void shared_memory_and_plain_grabs_agree()
    {
        QFETCH(bool, shared_memory);
        const auto grabber = platform::open_x11_screen_grabber({{}, shared_memory, _keeper});
        const platform::GrabbedImage grab = grabber->grab({0, 0, WIDTH, HEIGHT});
        // Through MIT-SHM the server's own pixels are handed over unconverted.
        QCOMPARE(bool(grab.pixels), shared_memory);
        QCOMPARE(to_image(grab), _pattern);
    }

    void each_grab_shows_the_screen_of_its_moment()
    {
        // Grabs may share memory from one to the next; an image still held
        // must not change under its owner, and a later grab must not show
        // the screen of an earlier one.
        QImage changed = _pattern;
        // Inverting turns each channel v into 255 - v, which can't equal v, so every pixel changes
        // and a stale one is sure to differ.
        changed.invertPixels();
        const auto grabber = open_screen();
        const platform::GrabRect whole{0, 0, WIDTH, HEIGHT};
        const platform::GrabbedImage held = grabber->grab(whole);
        test::paint_root(changed);
        {
            // Taken while the first image is still held, so its memory may not be reused; the
            // inner scope then releases this second one.
            const platform::GrabbedImage second = grabber->grab(whole);
            QCOMPARE(to_image(second), changed);
        }
        test::paint_root(_pattern);
        // After the second image is gone; a region of the screen too.
        QCOMPARE(to_image(open_screen()->grab(whole)), _pattern);
        test::paint_root(changed);
        QCOMPARE(to_image(grabber->grab({100, 50, 640, 480})), changed.copy(100, 50, 640, 480));
        test::paint_root(_pattern);
        // Checked last, after grabs of the inverted screen that would have overwritten a reused
        // buffer.
        QCOMPARE(to_image(held), _pattern);
    }

    void a_grab_while_the_memory_is_readied_shows_the_screen()
    {
        // The program readies its kept memory on another thread after its
        // start; a grab asked for meanwhile waits for that, and neither may
        // hang or show the other's pixels.
        const platform::GrabRect whole{0, 0, WIDTH, HEIGHT};
        // Which thread reaches the keeper first may vary, so this is tried several times, each
        // with a new keeper that has nothing ready.
        for (int i = 0; i < 3; ++i) {
            const auto keeper = platform::make_x11_segment_keeper();
            std::thread readying([keeper] { platform::prepare_x11_screen_grabs({{}, true, keeper}); });
            const platform::GrabbedImage grab =
                platform::open_x11_screen_grabber({{}, true, keeper})->grab(whole);
            // Join before the comparisons: a failed QCOMPARE returns at once, and destroying a
            // thread that is still joinable ends the whole process.
            readying.join();
            QCOMPARE(to_image(grab), _pattern);
            QCOMPARE(to_image(platform::open_x11_screen_grabber({{}, true, keeper})->grab(whole)), _pattern);
        }
    }

    void a_grabs_picture_outlives_the_grab()
    {
        // The picture shares the grab's pixels: it keeps them after the
        // grab is gone, and writing to one copy leaves the others alone.
        QImage picture;
        {
            const platform::GrabbedImage grab = open_screen()->grab({0, 0, WIDTH, HEIGHT});
            picture = platform::to_qimage(grab);
            // Equal addresses show that nothing was copied. constBits is used because bits could
            // detach the image and so change the address.
            QCOMPARE(picture.constBits(), grab.pixels.get());
        }
        const QImage kept = picture;
        // Both images share one buffer here, so filling one has to detach it first.
        picture.fill(Qt::red);
        QCOMPARE(kept, _pattern);
        QCOMPARE(picture.pixel(WIDTH - 1, HEIGHT - 1), QColor(Qt::red).rgb());
    }

    void grabs_keep_no_screen_sized_memory()
    {
        // Between grabs the program keeps a band's worth of shared memory,
        // not a screen's, and a grab's pixels go back to the system with
        // the last picture that holds them.
        const qsizetype screen_bytes = qsizetype(WIDTH) * HEIGHT * 4;
        const auto keeper = platform::make_x11_segment_keeper();
        platform::prepare_x11_screen_grabs({{}, true, keeper});
        QCOMPARE(huge_page_mappings(large_mappings(screen_bytes)), 0);
        {
            // Grabber and grab are temporaries gone by the end of the statement, so only the
            // picture still holds the pixels.
            const QImage picture = platform::to_qimage(
                platform::open_x11_screen_grabber({{}, true, keeper})->grab({0, 0, WIDTH, HEIGHT}));
            QCOMPARE(picture, _pattern);
            // The picture's own mapping, made for it.
            const std::vector<Mapping> held = large_mappings(screen_bytes);
            const auto pixels = quintptr(picture.constBits());
            QVERIFY(std::any_of(held.begin(), held.end(), [&](const Mapping &m) {
                return m.huge_pages && m.start <= pixels && pixels < m.start + quintptr(m.size);
            }));
        }
        QCOMPARE(huge_page_mappings(large_mappings(screen_bytes)), 0);
        // Linux names System V shared memory "/SYSV" plus the key in this list. The sum covers all
        // such segments of the process and may reach an eighth of a screen, 2073600 bytes or 135
        // full rows.
        qsizetype shared = 0;
        for (const Mapping &mapping : large_mappings(1))
            if (mapping.name.startsWith("/SYSV"))
                shared += mapping.size;
        QVERIFY2(shared > 0 && shared <= screen_bytes / 8, qPrintable(QString::number(shared)));
    }

    void regions_equal_the_pattern_data()
    {
        QTest::addColumn<QRect>("region");
        // The region clipped to the screen: from 3700, 140 columns are left of 3840, and from -50,
        // a width of 100 leaves 50.
        QTest::addColumn<QRect>("grabbed");
        QTest::newRow("across the monitors") << QRect(1801, 417, 301, 203) << QRect(1801, 417, 301, 203);
        QTest::newRow("right monitor") << QRect(2490, 30, 100, 100) << QRect(2490, 30, 100, 100);
        QTest::newRow("one pixel") << QRect(1919, 0, 1, 1) << QRect(1919, 0, 1, 1);
        // Only the part on the screen is grabbed.
        QTest::newRow("past the bottom right") << QRect(3700, 1000, 400, 200) << QRect(3700, 1000, 140, 80);
        QTest::newRow("left of the screen") << QRect(-50, -20, 100, 60) << QRect(0, 0, 50, 40);
    }

    void regions_equal_the_pattern()
    {
        QFETCH(QRect, region);
        QFETCH(QRect, grabbed);
        const CaptureResult r = capture_region(region, _dir.path(), QStringLiteral("png"), 95, screen());
        QCOMPARE(QSize(r.width, r.height), grabbed.size());
        QCOMPARE(load_rgb(r.path), _pattern.copy(grabbed));
    }

    void region_off_the_screen_is_an_error()
    {
        QTemporaryDir dir;
        try {
            // Starts ten pixels beyond the right edge, so clipping leaves nothing to grab.
            capture_region(QRect(WIDTH + 10, 0, 100, 100), dir.path(), QStringLiteral("PNG"), 95, screen());
            QFAIL("no error");
        } catch (const Error &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("화면을 캡처할 수 없습니다: ")),
                     qPrintable(e.message()));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void unreachable_display_is_an_error()
    {
        QTemporaryDir dir;
        try {
            capture_all_monitors(dir.path(), QStringLiteral("PNG"), 95, [] {
                // No server is expected at this display number, so opening fails before any grab,
                // and the message has to name the display.
                return platform::open_x11_screen_grabber({":65000", true, nullptr});
            });
            QFAIL("no error");
        } catch (const Error &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("화면에 연결할 수 없습니다: ")),
                     qPrintable(e.message()));
            QVERIFY(e.message().contains(QStringLiteral(":65000")));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void jpeg_follows_the_quality()
    {
        QTemporaryDir dir;
        const CaptureResult high = capture_all_monitors(dir.path(), QStringLiteral("JPG"), 95, screen());
        const CaptureResult low = capture_all_monitors(dir.path(), QStringLiteral("jpeg"), 30, screen());
        QVERIFY(high.path.endsWith(QStringLiteral(".jpg")) && low.path.endsWith(QStringLiteral(".jpg")));
        QVERIFY(high.path != low.path);
        QCOMPARE(QSize(high.width, high.height), QSize(WIDTH, HEIGHT));
        const qint64 high_size = QFileInfo(high.path).size(), low_size = QFileInfo(low.path).size();
        const double high_error = mean_error(load_rgb(high.path), _pattern);
        const double low_error = mean_error(load_rgb(low.path), _pattern);
        qInfo("JPEG q95: %lld bytes, mean error %.2f; q30: %lld bytes, mean error %.2f", high_size,
              high_error, low_size, low_error);
        // The better file must be more than half as large again: against 1000000 bytes it needs
        // over 1500000.
        QVERIFY(high_size > low_size * 3 / 2);
        QVERIFY(high_error < low_error);
        // Less than one step out of 255 per channel on average, noise squares included.
        QVERIFY(high_error < 1.0);
    }
};

// The inner parentheses keep the commas between the braces from splitting the macro's argument.
TKL_TEST_MAIN_X11(TestScreenshotX11, (tkl::test::XDisplayOptions{WIDTH, HEIGHT, true, false}))
#include "test_screenshot_x11.moc"
