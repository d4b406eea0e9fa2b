// Times a full-desktop screenshot three ways on the same Xvfb display:
//   ours  - save_screen_shot in this process: MIT-SHM grab, PNG bands
//           converted, filtered and deflated (ISA-L) on every core, write
//   qt    - QImage::save(..., "PNG") of the same grab (Qt's default PNG writer)
//   scrot - the scrot program as a whole process
// at 1920x1080 and 3840x2160, on a desktop that is half text, half photo-like.
// Ours is timed for a screenshot of a running program, for the program's
// first one after its start, and for one into fresh shared memory (a command
// that starts the program). Prints medians, file sizes and the ratios against
// Qt's writer; then the deflate of the same filtered rows by ISA-L and by
// libdeflate on one core, and JPEG (quality 95) by Qt's writer and by
// libjpeg-turbo's own API.

#include "capture/png_encoder.h"
#include "capture/screenshot.h"
#include "platform/screen_grabber.h"
#include "support/commands.h"
#include "support/x_display.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <isa-l/igzip_lib.h>
#ifdef TKL_BENCH_LIBDEFLATE
#include <libdeflate.h>
#endif
#ifdef TKL_BENCH_TURBOJPEG
#include <turbojpeg.h>
#endif

#include <QBuffer>
#include <QImageWriter>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

// Left half: a text editor's worth of lines in several sizes and colours.
// Right half: smooth waves with sensor-like noise, as in a photograph.
QImage busy_desktop(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 248));
    QRandomGenerator random(2025);
    const int half = width / 2;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = half; x < width; ++x) {
            const double u = double(x - half) / half, v = double(y) / height;
            const int noise = int(random.bounded(17)) - 8;
            const auto channel = [&](double base) { return std::clamp(int(base) + noise, 0, 255); };
            line[x] = qRgb(channel(120 + 90 * std::sin(6 * u + 3 * v) * std::cos(4 * v)),
                           channel(110 + 80 * std::sin(9 * v - 2 * u)),
                           channel(100 + 100 * u * v + 40 * std::cos(11 * u)));
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QStringList words = {
        QStringLiteral("void"),          QStringLiteral("capture"), QStringLiteral("화면"),
        QStringLiteral("저장"),          QStringLiteral("return"),  QStringLiteral("monitor"),
        QStringLiteral("TarnwickLabQK"), QStringLiteral("{"),       QStringLiteral("}"),
        QStringLiteral("녹화"),          QStringLiteral("const"),   QStringLiteral("0x7f3a")};
    const QColor colours[] = {QColor(30, 30, 30), QColor(0, 90, 160), QColor(160, 40, 40),
                              QColor(20, 120, 60)};
    int y = 4;
    while (y < height) {
        const int size = 11 + int(random.bounded(6));
        painter.setFont(QFont(QStringLiteral("Noto Sans CJK KR"), size));
        int x = 8 + int(random.bounded(6)) * 24;
        while (x < half - 60) {
            painter.setPen(colours[random.bounded(4)]);
            const QString word = words[random.bounded(words.size())];
            painter.drawText(x, y + size + 4, word);
            x += painter.fontMetrics().horizontalAdvance(word) + 8;
        }
        y += size + 10;
    }
    return image;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Figure {
    double ms = 0;
    double cpu_ms = 0;
    qint64 bytes = 0;
};

// CPU time of this process and of its finished children, in ms. On a busy
// machine it varies far less than the wall-clock time; it leaves out the X
// server's share of a grab.
double cpu_ms()
{
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

// Times `run` (which returns the path of the file it wrote, if any) `runs`
// times, each after an untimed `setup`.
template <typename Setup, typename Run> Figure measure(int runs, Setup setup, Run run)
{
    std::vector<double> times, cpu_times;
    qint64 bytes = 0;
    for (int i = 0; i < runs; ++i) {
        setup();
        QElapsedTimer timer;
        const double cpu_start = cpu_ms();
        timer.start();
        const QString path = run(i);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu_times.push_back(cpu_ms() - cpu_start);
        if (!path.isEmpty()) {
            bytes = QFileInfo(path).size();
            QFile::remove(path);
        }
    }
    return {median(times), median(cpu_times), bytes};
}

template <typename Run> Figure measure(int runs, Run run)
{
    return measure(
        runs, [] {}, run);
}

// The rows as the PNG writer filters them ("up"), to compare deflaters alone.
QByteArray filtered_rows(const QByteArray &rgb, int width, int height)
{
    const qsizetype row = qsizetype(width) * 3;
    QByteArray out(qsizetype(row + 1) * height, Qt::Uninitialized);
    const auto *src = reinterpret_cast<const uint8_t *>(rgb.constData());
    auto *dst = reinterpret_cast<uint8_t *>(out.data());
    for (int y = 0; y < height; ++y, dst += row + 1) {
        dst[0] = y ? 2 : 0;
        for (qsizetype i = 0; i < row; ++i)
            dst[1 + i] = uint8_t(src[y * row + i] - (y ? src[(y - 1) * row + i] : 0));
    }
    return out;
}

void compare_deflaters(const QByteArray &rgb, int width, int height, int runs)
{
    const QByteArray in = filtered_rows(rgb, width, height);
    std::vector<uint8_t> out(size_t(in.size()) * 2 + 65536);
    std::printf("  deflate of the filtered rows, one core %15s %9s %9s\n", "ms", "cpu ms", "KiB");
    for (int level = 0; level <= 3; ++level) {
        std::vector<uint8_t> level_buffer(level == 0   ? 0
                                          : level == 1 ? ISAL_DEF_LVL1_DEFAULT
                                          : level == 2 ? ISAL_DEF_LVL2_DEFAULT
                                                       : ISAL_DEF_LVL3_DEFAULT);
        qint64 bytes = 0;
        const Figure f = measure(runs, [&](int) {
            isal_zstream stream;
            isal_deflate_stateless_init(&stream);
            stream.level = uint32_t(level);
            stream.level_buf = level_buffer.empty() ? nullptr : level_buffer.data();
            stream.level_buf_size = uint32_t(level_buffer.size());
            stream.gzip_flag = IGZIP_ZLIB;
            stream.end_of_stream = 1;
            stream.next_in = reinterpret_cast<uint8_t *>(const_cast<char *>(in.constData()));
            stream.avail_in = uint32_t(in.size());
            stream.next_out = out.data();
            stream.avail_out = uint32_t(out.size());
            if (isal_deflate_stateless(&stream) != COMP_OK)
                qFatal("isal_deflate_stateless failed");
            bytes = stream.total_out;
            return QString();
        });
        std::printf("    ISA-L level %d %28s %9.1f %9.1f %9.0f\n", level, "", f.ms, f.cpu_ms, bytes / 1024.0);
    }
#ifdef TKL_BENCH_LIBDEFLATE
    for (int level : {1, 2, 6}) {
        libdeflate_compressor *compressor = libdeflate_alloc_compressor(level);
        size_t bytes = 0;
        const Figure f = measure(runs, [&](int) {
            bytes = libdeflate_zlib_compress(compressor, in.constData(), size_t(in.size()), out.data(),
                                             out.size());
            return QString();
        });
        libdeflate_free_compressor(compressor);
        std::printf("    libdeflate level %d %23s %9.1f %9.1f %9.0f\n", level, "", f.ms, f.cpu_ms,
                    bytes / 1024.0);
    }
#else
    std::printf("    libdeflate: not built in\n");
#endif
}

void compare_jpeg(const QImage &image, int runs)
{
    qint64 qt_bytes = 0;
    const Figure qt = measure(runs, [&](int) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(95);
        if (!writer.write(image))
            qFatal("Qt's JPEG writer failed");
        qt_bytes = bytes.size();
        return QString();
    });
    std::printf("  JPEG quality 95 %29s %9s %9s\n", "ms", "cpu ms", "KiB");
    std::printf("    Qt's writer %31.1f %9.1f %9.0f\n", qt.ms, qt.cpu_ms, qt_bytes / 1024.0);
#ifdef TKL_BENCH_TURBOJPEG
    tjhandle handle = tjInitCompress();
    unsigned long size = 0;
    const Figure turbo = measure(runs, [&](int) {
        unsigned char *jpeg = nullptr;
        if (tjCompress2(handle, image.constBits(), image.width(), int(image.bytesPerLine()), image.height(),
                        TJPF_RGB, &jpeg, &size, TJSAMP_420, 95, TJFLAG_FASTDCT) != 0)
            qFatal("tjCompress2 failed");
        tjFree(jpeg);
        return QString();
    });
    tjDestroy(handle);
    std::printf("    libjpeg-turbo's API %23.1f %9.1f %9.0f\n", turbo.ms, turbo.cpu_ms, size / 1024.0);
#else
    std::printf("    libjpeg-turbo's API: not built in\n");
#endif
}

void bench_size(int width, int height, int runs)
{
    tkl::test::XDisplay display({width, height, false, false});
    tkl::test::paint_root(busy_desktop(width, height));
    QTemporaryDir dir;
    const QRect all(0, 0, width, height);
    // As in the program: grabs keep their shared memory for the next.
    const auto keeper = tkl::platform::make_x11_segment_keeper();

    // Parts of our path, for the record.
    tkl::platform::GrabbedImage grab;
    // A keeper of its own for each grab: fresh shared memory, as for the
    // first grab of a command that starts the program.
    const Figure grab_fresh = measure(runs, [&](int) {
        grab = tkl::platform::open_x11_screen_grabber({{}, true, tkl::platform::make_x11_segment_keeper()})
                   ->grab({0, 0, width, height});
        return QString();
    });
    const Figure grab_only = measure(runs, [&](int) {
        grab = {};
        grab = tkl::platform::open_x11_screen_grabber({{}, true, keeper})->grab({0, 0, width, height});
        return QString();
    });
    const QByteArray grab_rgb = tkl::platform::rgb_bytes(grab);
    tkl::PngPixels folded;
    folded.width = width;
    folded.height = height;
    if (grab.pixels) {
        folded.data = grab.pixels.get();
        folded.stride = grab.stride;
        folded.rgb32 = true;
        folded.layout = grab.layout;
    }
    const Figure encode_folded = measure(runs, [&](int) {
        if (folded.data)
            (void)tkl::encode_png(folded);
        return QString();
    });
    const Figure encode_rgb = measure(runs, [&](int) {
        (void)tkl::encode_png(grab_rgb, grab.width, grab.height);
        return QString();
    });
    tkl::PngOptions one_thread;
    one_thread.threads = 1;
    const Figure encode_one = measure(runs, [&](int) {
        (void)tkl::encode_png(
            {reinterpret_cast<const uint8_t *>(grab_rgb.constData()), width, height, width * 3, false, {}},
            one_thread);
        return QString();
    });

    const Figure ours = measure(runs, [&](int) {
        return tkl::capture_region(all, dir.path(), "PNG", 95,
                                   [&] {
                                       return tkl::platform::open_x11_screen_grabber({{}, true, keeper});
                                   })
            .path;
    });

    // The program's first screenshot after its start. Once its window is
    // painted, the program readies a kept segment of its own off the
    // window's thread (readying); the screenshot then finds it ready.
    std::shared_ptr<tkl::platform::X11SegmentKeeper> started;
    const auto start = [&] {
        started = tkl::platform::make_x11_segment_keeper();
        tkl::platform::prepare_x11_screen_grabs({{}, true, started});
    };
    const Figure readying = measure(runs, [&](int) {
        start();
        return QString();
    });
    const Figure first = measure(runs, start, [&](int) {
        return tkl::capture_region(all, dir.path(), "PNG", 95,
                                   [&] {
                                       return tkl::platform::open_x11_screen_grabber({{}, true, started});
                                   })
            .path;
    });

    const QImage qt_image(reinterpret_cast<const uchar *>(grab_rgb.constData()), grab.width, grab.height,
                          qsizetype(grab.width) * 3, QImage::Format_RGB888);
    const Figure qt = measure(runs, [&](int i) {
        const QString path = dir.filePath(QStringLiteral("qt_%1.png").arg(i));
        if (!qt_image.save(path, "PNG"))
            qFatal("QImage::save failed");
        return path;
    });

    Figure scrot;
    if (!QStandardPaths::findExecutable(QStringLiteral("scrot")).isEmpty()) {
        scrot = measure(runs, [&](int i) {
            const QString path = dir.filePath(QStringLiteral("scrot_%1.png").arg(i));
            const auto result = tkl::test::run_command(QStringLiteral("scrot"), {QStringLiteral("-o"), path});
            if (result.exit_code != 0)
                qFatal("scrot failed: %s", result.err.constData());
            return path;
        });
    }

    std::printf("\n%dx%d, median of %d runs\n", width, height, runs);
    std::printf("  %-34s %9s %9s %9s %11s %11s\n", "", "ms", "cpu ms", "KiB", "Qt ms/ms", "KiB/Qt KiB");
    const auto row = [&](const char *name, const Figure &f) {
        if (f.ms == 0) {
            std::printf("  %-34s %9s\n", name, "(missing)");
            return;
        }
        std::printf("  %-34s %9.1f %9.1f %9.0f %11.2f %11.3f\n", name, f.ms, f.cpu_ms, f.bytes / 1024.0,
                    qt.ms / f.ms, double(f.bytes) / double(qt.bytes));
    };
    row("ours: grab + encode + write", ours);
    row("ours, the first after the start", first);
    // A grab before anything was readied (a command that starts the
    // program) goes into fresh memory.
    Figure unready = ours;
    unready.ms += grab_fresh.ms - grab_only.ms;
    unready.cpu_ms += grab_fresh.cpu_ms - grab_only.cpu_ms;
    row("ours, into fresh memory", unready);
    row("Qt QImage::save PNG (same grab)", qt);
    row("scrot (whole process)", scrot);
    std::printf("  %-34s %9.1f %9.1f\n", "  of ours: MIT-SHM grab", grab_only.ms, grab_only.cpu_ms);
    std::printf("  %-34s %9.1f %9.1f\n", "  a first grab (fresh memory)", grab_fresh.ms, grab_fresh.cpu_ms);
    std::printf("  %-34s %9.1f %9.1f\n", "  readying, after the first paint", readying.ms, readying.cpu_ms);
    std::printf("  %-34s %9.1f %9.1f\n", "  of ours: PNG encode from the grab", encode_folded.ms,
                encode_folded.cpu_ms);
    std::printf("  %-34s %9.1f %9.1f\n", "  PNG encode from RGB, all cores", encode_rgb.ms,
                encode_rgb.cpu_ms);
    std::printf("  %-34s %9.1f %9.1f\n", "  PNG encode from RGB, one thread", encode_one.ms,
                encode_one.cpu_ms);
    const bool fast = qt.ms / ours.ms >= 10, small = double(ours.bytes) <= 1.1 * double(qt.bytes);
    std::printf("  goal (>= 10x faster than Qt, <= 1.1x its size): %s (%.2fx, %.3fx; CPU %.2fx)\n",
                fast && small ? "met" : "NOT met", qt.ms / ours.ms, double(ours.bytes) / double(qt.bytes),
                qt.cpu_ms / ours.cpu_ms);
    std::printf("  goal for the first after the start (>= 10x faster than Qt): %s (%.2fx)\n",
                qt.ms / first.ms >= 10 ? "met" : "NOT met", qt.ms / first.ms);
    compare_deflaters(grab_rgb, width, height, runs);
    compare_jpeg(qt_image, runs);
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen"); // Qt draws the desktop; the grabs go to Xvfb
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 9;
    bench_size(1920, 1080, runs);
    bench_size(3840, 2160, runs);
    return 0;
}
