// A user takes area screenshots with the built TarnwickLabQK on a 3840 x 2160
// screen under a window manager and a compositor, at scale 1 and 2 and with
// the processors busy: the file holds exactly the desktop under the dragged
// rectangle (none of the selector, none of the hidden main window), and the
// selector's size label tells the file's size.
#include "e2e_driver.h"
#include "platform/ui_font.h"
#include "support/test_env.h"
#include "support/x_clients.h"
#include "support/x_user.h"

#include <QLabel>
#include <QPainter>
#include <QScopeGuard>

using namespace tkl::test;

namespace
{

const QRect SCREEN(0, 0, 3840, 2160);

// Blocks of 200 pixels, each its own colour, with a fine texture, every
// channel at most 150 (so that only the label's text is nearly white).
QImage pattern()
{
    QImage image(SCREEN.size(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y,
                           qRgb(20 + (x / 200) * 6 + x % 4, 20 + (y / 200) * 11 + y % 4, 96 + (x + y) % 8));
    return image;
}

// A desktop of the pattern, beneath every other window.
class PatternDesktop : public QLabel
{
public:
    explicit PatternDesktop(const QImage &image)
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
        setPixmap(QPixmap::fromImage(image));
        setGeometry(SCREEN);
        show();
    }
};

// The nearly white pixels of `image` (text on a dark plate).
QImage ink_mask(const QImage &image)
{
    QImage mask(image.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            mask.setPixel(x, y, qGray(image.pixel(x, y)) > 200 ? 255 : 0);
    return mask;
}

// How `text` looks in the program's font at `scale`, as an ink mask.
QImage text_mask(const QString &text, int scale)
{
    const QFont font = tkl::platform::ui_font();
    const QFontMetrics metrics(font, nullptr);
    QImage image(QSize(metrics.horizontalAdvance(text), metrics.height()) * scale,
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.setDotsPerMeterX(qRound(qApp->primaryScreen()->logicalDotsPerInchX() / 0.0254));
    image.setDotsPerMeterY(qRound(qApp->primaryScreen()->logicalDotsPerInchY() / 0.0254));
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(QPoint(0, 0), image.size() / scale), Qt::AlignTop | Qt::AlignLeft, text);
    painter.end();
    return ink_mask(image);
}

// How well `text` matches the ink of `area` at its best placement in it:
// shared ink over all ink (1 is a perfect match).
double match(const QImage &area, const QImage &text)
{
    double best = 0;
    for (int dy = 0; dy + text.height() <= area.height(); ++dy)
        for (int dx = 0; dx + text.width() <= area.width(); ++dx) {
            int both = 0;
            int either = 0;
            for (int y = 0; y < text.height(); ++y) {
                const uchar *a = area.constScanLine(dy + y) + dx;
                const uchar *b = text.constScanLine(y);
                for (int x = 0; x < text.width(); ++x) {
                    both += a[x] && b[x] ? 1 : 0;
                    either += a[x] || b[x] ? 1 : 0;
                }
            }
            if (either > 0)
                best = std::max(best, double(both) / either);
        }
    return best;
}

// Processes that keep both processors busy while they live.
class CpuHog
{
public:
    CpuHog()
    {
        for (int i = 0; i < 2; ++i) {
            auto *process = new QProcess;
            process->setStandardOutputFile(QProcess::nullDevice());
            process->start(QStringLiteral("yes"), {});
            _processes.emplace_back(process);
        }
    }
    ~CpuHog()
    {
        for (const auto &process : _processes) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> _processes;
};

} // namespace

class TestE2eAreaScreenshot : public QObject
{
    Q_OBJECT

    QImage _desktop;

private slots:
    void initTestCase()
    {
        QVERIFY(window_manager_running());
        QVERIFY(compositor_running());
        _desktop = pattern();
    }

    void the_file_is_the_desktop_and_the_label_its_size_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QRect>("device");
        // A drag of 500 x 300 pixels is a file of 500 x 300.
        QTest::newRow("scale 1") << 1 << false << QRect(600, 400, 500, 300);
        QTest::newRow("scale 1, busy") << 1 << true << QRect(1000, 900, 500, 300);
        // 201 x 151 of Qt's pixels are 402 x 302 of the file.
        QTest::newRow("scale 2") << 2 << false << QRect(600, 400, 402, 302);
        QTest::newRow("scale 2, busy") << 2 << true << QRect(1000, 900, 402, 302);
    }
    void the_file_is_the_desktop_and_the_label_its_size()
    {
        QFETCH(int, scale);
        QFETCH(bool, busy);
        QFETCH(QRect, device);
        const QString save_dir = fresh_save_dir();
        PatternDesktop desktop(_desktop);
        move_pointer(QPoint(3830, 2150));
        QVERIFY(
            wait_for([&] { return grab_root(QRect(0, 0, 3840, 1)) == _desktop.copy(0, 0, 3840, 1); }, 20000));

        QProcess program;
        start_scaled(program, scale);
        const auto end_program = qScopeGuard([&] {
            program.kill();
            program.waitForFinished(10000);
        });
        std::optional<AppWindow> main;
        QVERIFY(wait_for(
            [&] {
                for (const AppWindow &window : app_windows())
                    if (window.rect.width() > 1000 && window.rect.height() > 700)
                        main = window;
                return main.has_value();
            },
            60000));
        // Its picture is on the screen (it is the hidden window that must not
        // be in the file).
        QVERIFY(wait_for([&] { return grab_root(main->rect) != _desktop.copy(main->rect); }, 20000));

        std::optional<CpuHog> hog;
        if (busy)
            hog.emplace();
        QProcess command;
        command.start(QStringLiteral(TKL_APP_EXE), {QStringLiteral("--capture"), QStringLiteral("area")});
        QVERIFY(wait_for([&] { return window_covering(SCREEN).has_value(); }, 60000));
        // The selector dims the desktop once it is up.
        QVERIFY(
            wait_for([&] { return grab_root(QRect(10, 10, 1, 1)) != _desktop.copy(10, 10, 1, 1); }, 30000));

        const QPoint end = device.topLeft() + QPoint(device.width(), device.height());
        move_pointer(device.topLeft());
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; step <= 8; ++step)
            move_pointer(device.topLeft() + (end - device.topLeft()) * step / 8);
        // The label, in the hole's top-left corner, tells the file's size.
        const QString expected = QStringLiteral("%1 \u00D7 %2").arg(device.width()).arg(device.height());
        const QString logical =
            QStringLiteral("%1 \u00D7 %2").arg(device.width() / scale).arg(device.height() / scale);
        const QString inclusive =
            QStringLiteral("%1 \u00D7 %2").arg(device.width() + 1).arg(device.height() + 1);
        const QRect label_area(device.topLeft() + QPoint(4, 4) * scale, QSize(110, 26) * scale);
        QImage area;
        const bool labelled = wait_for(
            [&] {
                area = ink_mask(grab_root(label_area));
                return match(area, text_mask(expected, scale)) > 0.8;
            },
            20000);
        const double right = match(area, text_mask(expected, scale));
        QVERIFY2(labelled, qPrintable(QString::number(right)));
        for (const QString &wrong : {logical, inclusive})
            if (wrong != expected)
                QVERIFY2(match(area, text_mask(wrong, scale)) < right,
                         qPrintable(wrong + QStringLiteral(" matches as well")));
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});

        QVERIFY(wait_for([&] { return command.state() == QProcess::NotRunning; }, 120000));
        hog.reset();
        QCOMPARE(command.exitCode(), 0);
        const QString path = QString::fromUtf8(command.readAllStandardOutput()).trimmed();
        const QImage saved = QImage(path).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(saved.size(), device.size());
        // Exactly the desktop there: no dimming, outline, label or window.
        QVERIFY(saved == _desktop.copy(device));
    }
};

TKL_TEST_MAIN_X11(TestE2eAreaScreenshot, (tkl::test::XDisplayOptions{3840, 2160, false, true, true}))
#include "test_e2e_area_screenshot.moc"
