// The FFmpeg command that encodes raw video from standard input.

#include "recorder/raw_video_command.h"
#include "support/test_env.h"

using namespace tkl;

// The table pairs an input format, frame size and crop with the pixel format name and filter chain
// they should lead to. The test looks up single options in the command instead of comparing the
// whole list, so unrelated encoder options can change without breaking it.
class TestRawVideoCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void command_data()
    {
        QTest::addColumn<PixelFormat>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("crop");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("pixels");
        QTest::addColumn<QString>("filter"); // empty: no -vf
        // A null rectangle stands for no crop, and even sides need no trimming, so no filter is
        // expected.
        QTest::newRow("whole even stream") << PixelFormat::bgrx << QSize(1920, 1080) << QRect() << "libx264"
                                           << "bgr0" << QString();
        // Odd sides are rounded down to even ones even without a requested crop: 801x601 becomes
        // 800x600 from the top left corner.
        QTest::newRow("odd window") << PixelFormat::bgra << QSize(801, 601) << QRect() << "libx264"
                                    << "bgra"
                                    << "crop=800:600:0:0";
        QTest::newRow("rectangle") << PixelFormat::rgbx << QSize(1920, 1080) << QRect(100, 50, 641, 361)
                                   << "libx264"
                                   << "rgb0"
                                   << "crop=640:360:100:50";
        // The crop is cut to the frame: 1280 - 1000 leaves 280 columns and 720 - 600 leaves 120
        // rows.
        QTest::newRow("rectangle reaching outside")
            << PixelFormat::rgba << QSize(1280, 720) << QRect(1000, 600, 400, 400) << "libx264"
            << "rgba"
            << "crop=280:120:1000:600";
        // The crop has to come first because it works on frames in main memory, before hwupload
        // hands them to the device.
        QTest::newRow("hardware upload after the crop")
            << PixelFormat::bgrx << QSize(1920, 1080) << QRect(0, 0, 1280, 720) << "h264_vaapi"
            << "bgr0"
            << "crop=1280:720:0:0,format=nv12,hwupload";
    }

    void command()
    {
        QFETCH(PixelFormat, format);
        QFETCH(QSize, size);
        QFETCH(QRect, crop);
        QFETCH(QString, codec);
        QFETCH(QString, pixels);
        QFETCH(QString, filter);
        EncoderSettings encoder;
        encoder.codec = codec;
        const QStringList command = ffmpeg_commands::raw_video_capture_command(
            QStringLiteral("ffmpeg"), {size, format, 25}, QStringLiteral("/s/.stream.ts"),
            crop.isNull() ? std::nullopt : std::optional<QRect>(crop), encoder);
        // Gives the argument after the first occurrence of an option, or an empty string if the
        // option is missing or last. As -f occurs twice, this finds the input's rawvideo, and the
        // output's mpegts is checked through the last four arguments.
        const auto after = [&](const QString &option) {
            const auto at = command.indexOf(option);
            return at >= 0 && at + 1 < command.size() ? command.at(at + 1) : QString();
        };
        QCOMPARE(command.first(), QStringLiteral("ffmpeg"));
        QCOMPARE(after(QStringLiteral("-f")), QStringLiteral("rawvideo"));
        QCOMPARE(after(QStringLiteral("-pixel_format")), pixels);
        // The size announced for the input is the full frame, whatever the crop, since raw video
        // carries no dimensions of its own.
        QCOMPARE(after(QStringLiteral("-video_size")),
                 QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
        QCOMPARE(after(QStringLiteral("-i")), QStringLiteral("pipe:0"));
        QCOMPARE(after(QStringLiteral("-framerate")), QStringLiteral("25"));
        // The count is needed because the lookup gives an empty string both for no -vf and for an
        // empty one.
        QCOMPARE(command.count(QStringLiteral("-vf")), filter.isEmpty() ? 0 : 1);
        QCOMPARE(after(QStringLiteral("-vf")), filter);
        QCOMPARE(after(QStringLiteral("-c:v")), codec);
        QCOMPARE(after(QStringLiteral("-r")), QStringLiteral("25"));
        QCOMPARE(command.mid(command.size() - 4),
                 (QStringList{QStringLiteral("-f"), QStringLiteral("mpegts"), QStringLiteral("-y"),
                              QStringLiteral("/s/.stream.ts")}));
        QVERIFY(command.contains(QStringLiteral("-an")));
    }
};

TKL_TEST_MAIN(TestRawVideoCommand)
#include "test_raw_video_command.moc"
