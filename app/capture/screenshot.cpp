/*
 * Grabs a rectangle of the screen, encodes it as PNG or JPEG and stores it under a time-stamped
 * name. Live captures are saved through save_grab(), pictures already in memory through
 * save_image(); both make the folder, build the base name, call encode() and hand the bytes to
 * write_new_file(). grab_shot() and grab_picture() stop after the grab and write no file. Failures
 * found here leave through fail() as an Error that joins what failed with its cause. The grabber
 * is opened for one call and released when that call ends.
 */
#include "capture/screenshot.h"

#include "capture/png_encoder.h"
#include "platform/error.h"
#include "platform/folders.h"
#include "platform/screen_grabber.h"
#include "platform/storage_problem.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>

#include <filesystem>

namespace tkl
{
namespace
{

const QString PREFIX = QStringLiteral("TarnwickLabQK");

// Being noreturn, it can end a branch of a function that returns a value, as at the end of
// write_new_file().
[[noreturn]] void fail(const QString &what, const QString &cause)
{
    // The two-argument arg() fills both places in one pass, so a "%1" inside a path or a system
    // text is not replaced again.
    throw Error(QStringLiteral("%1: %2").arg(what, cause));
}

// The cause of a failed write into `folder`: a full disk or a read-only
// folder by name, else the system's text.
QString write_cause(const QString &folder, qint64 bytes, const QString &system_text)
{
    return platform::storage_problem(folder, bytes).value_or(system_text);
}

void make_folder(const QString &save_dir)
{
    // A returned text is the reason for the failure; no value means success. The platform::
    // qualifier is needed, as the bare name would call this function again.
    if (const std::optional<QString> reason = platform::make_folder(save_dir))
        fail(QStringLiteral("저장 폴더를 만들 수 없습니다 (%1)").arg(QDir::toNativeSeparators(save_dir)),
             *reason);
}

// Describes the pixels without copying them: the result points into `image`, which must outlive
// it.
PngPixels png_pixels(const platform::GrabbedImage &image)
{
    PngPixels pixels;
    pixels.width = image.width;
    pixels.height = image.height;
    // A grab holds its pixels in one of two forms: shared 32-bit pixels with their own stride and
    // channel layout, or packed RGB bytes without padding between rows.
    if (image.pixels) {
        pixels.data = image.pixels.get();
        pixels.stride = image.stride;
        pixels.rgb32 = true;
        pixels.layout = image.layout;
    } else {
        // Packed rows take three bytes per pixel, so 1920 x 1080 needs exactly 6220800 bytes; with
        // fewer, the encoder would read past the end. The cast comes first so that the product is
        // computed in qsizetype, not in int.
        if (image.rgb.size() != qsizetype(image.width) * image.height * 3)
            fail(QStringLiteral("PNG 이미지를 만들 수 없습니다"),
                 QStringLiteral("픽셀 데이터의 크기가 맞지 않습니다"));
        pixels.data = reinterpret_cast<const uint8_t *>(image.rgb.constData());
        pixels.stride = std::ptrdiff_t(image.width) * 3;
    }
    return pixels;
}

// `extension` is expected to come from screenshot_extension(): "png" takes the PNG path, which
// ignores `quality`, and any other text gives a JPEG.
QByteArray encode(const platform::GrabbedImage &image, const QString &extension, int quality)
{
    if (extension == QLatin1String("png"))
        return encode_png(png_pixels(image));
    // Qt reads the X server's usual 32-bit layout as it is.
    const platform::PixelLayout xrgb;
    // The pixels can be shown to Qt unconverted only if they are 32-bit and all three channel
    // shifts match; otherwise rgb_bytes() makes a packed RGB copy first.
    const bool as_is = image.pixels && image.layout.red_shift == xrgb.red_shift &&
                       image.layout.green_shift == xrgb.green_shift &&
                       image.layout.blue_shift == xrgb.blue_shift;
    // QImage does not copy a buffer it is given, so this array has to stay alive until the writer
    // is done.
    const QByteArray rgb = as_is ? QByteArray() : platform::rgb_bytes(image);
    // The row length is passed because QImage would otherwise expect rows padded to four bytes: a
    // packed row of 5 pixels has 15 bytes, not 16.
    const QImage view =
        as_is ? QImage(image.pixels.get(), image.width, image.height, image.stride, QImage::Format_RGB32)
              : QImage(reinterpret_cast<const uchar *>(rgb.constData()), image.width, image.height,
                       qsizetype(image.width) * 3, QImage::Format_RGB888);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(view))
        fail(QStringLiteral("JPEG 이미지를 만들 수 없습니다"), writer.errorString());
    return bytes;
}

// Whether `path` names any entry of its folder, a symbolic link that points
// nowhere included.
bool name_taken(const QString &path)
{
    // With an error_code a failed lookup does not throw. symlink_status() looks at the link
    // itself, so a dangling link has a type of its own and counts as taken.
    std::error_code error;
    return std::filesystem::symlink_status(std::filesystem::path(path.toStdU16String()), error).type() !=
           std::filesystem::file_type::not_found;
}

// Writes `bytes` into a hidden file of its own in `folder`, then gives it the
// first free name of "<base>.<ext>", "<base>_1.<ext>", ... Each name is first
// claimed by creating it exclusively (which never follows a symbolic link),
// then the written file replaces that claim: nothing is overwritten, nothing
// is written through a link planted under the name, and no half-written
// file ever carries a screenshot's name.
QString write_new_file(const QString &folder, const QString &base, const QString &extension,
                       const QByteArray &bytes)
{
    const QDir dir(folder);
    QFile temp;
    // NewOnly makes open() fail on an existing file, so a clash of random names just leads to
    // another try. The 21st failure in a row (attempt 20) is reported as an error. The number is
    // padded to eight hex digits: 255 becomes "000000ff".
    for (int attempt = 0; !temp.isOpen(); ++attempt) {
        temp.setFileName(
            dir.filePath(QStringLiteral(".%1-%2.part")
                             .arg(base)
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))));
        if (!temp.open(QIODevice::WriteOnly | QIODevice::NewOnly) && attempt >= 20)
            fail(QStringLiteral("캡처 파일을 쓸 수 없습니다 (%1)").arg(QDir::toNativeSeparators(folder)),
                 write_cause(folder, bytes.size(), temp.errorString()));
    }
    // flush() pushes out what QFile still buffers, so that a write error shows up here, before the
    // file gets its final name.
    const bool written = temp.write(bytes) == bytes.size() && temp.flush();
    // Copied before close(), which can reset the error state.
    const QString write_error = temp.errorString();
    temp.close();
    if (!written || temp.error() != QFileDevice::NoError) {
        temp.remove();
        fail(QStringLiteral("캡처 파일을 쓸 수 없습니다 (%1)").arg(QDir::toNativeSeparators(folder)),
             write_cause(folder, bytes.size(), written ? temp.errorString() : write_error));
    }
    // Tries the plain name and then "_1" to "_9999". Only a taken name moves the loop on; success
    // or any other failure ends it.
    for (int n = 0; n < 10000; ++n) {
        const QString name = n == 0 ? QStringLiteral("%1.%2").arg(base, extension)
                                    : QStringLiteral("%1_%2.%3").arg(base).arg(n).arg(extension);
        const QString path = dir.filePath(name);
        QFile claim(path);
        if (!claim.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // open() fails both for a taken name and for a real problem such as a read-only
            // folder; this check tells them apart.
            if (name_taken(path))
                continue;
            const QString cause = write_cause(folder, bytes.size(), claim.errorString());
            temp.remove();
            fail(QStringLiteral("캡처 파일을 저장할 수 없습니다 (%1)").arg(QDir::toNativeSeparators(path)),
                 cause);
        }
        claim.close();
        std::error_code error;
        // std::filesystem::rename() replaces an existing file, which is needed here because the
        // claim already holds the name; QFile::rename() would refuse.
        std::filesystem::rename(std::filesystem::path(temp.fileName().toStdU16String()),
                                std::filesystem::path(path.toStdU16String()), error);
        if (!error)
            return path;
        // The claim is still an empty file under a screenshot's name, so it goes away together
        // with the temporary file.
        claim.remove();
        temp.remove();
        fail(QStringLiteral("캡처 파일을 저장할 수 없습니다 (%1)").arg(QDir::toNativeSeparators(path)),
             write_cause(folder, bytes.size(), platform::system_error_text(error)));
    }
    temp.remove();
    fail(QStringLiteral("캡처 파일을 저장할 수 없습니다 (%1)").arg(QDir::toNativeSeparators(folder)),
         QStringLiteral("같은 시각의 파일이 너무 많습니다"));
}

} // namespace

// For "TarnwickLabQK", "PNG" and 5:06:07 on 4 March 2025 this gives
// "TarnwickLabQK_20250304_050607.png".
QString timestamp_name(const QString &prefix, const QString &suffix, const QDateTime &when)
{
    return QStringLiteral("%1_%2.%3")
        .arg(prefix, when.toString(QStringLiteral("yyyyMMdd_HHmmss")), suffix.toLower());
}

QString timestamp_name(const QString &prefix, const QString &suffix)
{
    return timestamp_name(prefix, suffix, QDateTime::currentDateTime());
}

QString screenshot_extension(const QString &image_format)
{
    const QString upper = image_format.toUpper();
    return upper == QLatin1String("JPG") || upper == QLatin1String("JPEG") ? QStringLiteral("jpg")
                                                                           : QStringLiteral("png");
}

namespace
{

// The folder is made first, so an unusable one fails before the screen is grabbed. The size in the
// result comes from the grabbed image, since it can differ from the logical size of `rect`.
CaptureResult save_grab(platform::ScreenGrabber &grabber, const QRect &rect, const QString &save_dir,
                        const QString &image_format, int quality, const QDateTime &when)
{
    make_folder(save_dir);
    const QString extension = screenshot_extension(image_format);
    QString base = timestamp_name(PREFIX, extension, when);
    // Cuts the dot and the extension off again (four characters for ".png"), because
    // write_new_file() has to put "_1" before them.
    base.chop(extension.size() + 1);
    const platform::GrabbedImage image = grabber.grab({rect.left(), rect.top(), rect.width(), rect.height()});
    const QByteArray bytes = encode(image, extension, quality);
    return {write_new_file(save_dir, base, extension, bytes), image.width, image.height,
            platform::to_qimage(image)};
}

} // namespace

GrabbedShot grab_shot(const std::optional<QRect> &rect, const GrabberOpener &open_grabber)
{
    const std::unique_ptr<platform::ScreenGrabber> grabber = open_grabber();
    QRect area;
    if (rect) {
        area = *rect;
    } else {
        // The first entry of monitors() is used as the rectangle that spans all monitors.
        const platform::GrabRect all = grabber->monitors().at(0);
        area = QRect(all.left, all.top, all.width, all.height);
    }
    const platform::GrabbedImage image =
        grabber->grab({area.left(), area.top(), area.width(), area.height()});
    // The rectangle is returned as requested, in logical coordinates, while the image has its own
    // pixel size.
    return {platform::to_qimage(image), area};
}

CaptureResult save_image(const QImage &image, const QString &save_dir, const QString &image_format,
                         int quality, const QDateTime &when)
{
    if (image.isNull())
        fail(QStringLiteral("캡처 파일을 저장할 수 없습니다"), QStringLiteral("이미지가 비어 있습니다"));
    make_folder(save_dir);
    const QString extension = screenshot_extension(image_format);
    QString base = timestamp_name(PREFIX, extension, when);
    base.chop(extension.size() + 1);
    // The picture as the screen gives it: 32-bit pixels, red at bit 16.
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    // The layout keeps its default, which must therefore describe Format_RGB32 pixels.
    platform::GrabbedImage grabbed;
    grabbed.width = pixels.width();
    grabbed.height = pixels.height();
    grabbed.stride = pixels.bytesPerLine();
    const auto kept = std::make_shared<const QImage>(pixels);
    // This shared pointer points at the pixel bytes but owns the QImage behind them, so the bytes
    // live as long as `grabbed` needs them.
    grabbed.pixels = std::shared_ptr<const uint8_t>(kept, kept->constBits());
    const QByteArray encoded = encode(grabbed, extension, quality);
    return {write_new_file(save_dir, base, extension, encoded), pixels.width(), pixels.height(), pixels};
}

CaptureResult save_screen_shot(const QRect &rect, const QString &save_dir, const QString &image_format,
                               int quality, const GrabberOpener &open_grabber, const QDateTime &when)
{
    // The temporary that owns the grabber lives until the end of the full expression, so the
    // reference stays valid throughout save_grab().
    return save_grab(*open_grabber(), rect, save_dir, image_format, quality, when);
}

CaptureResult capture_all_monitors(const QString &save_dir, const QString &image_format, int quality,
                                   const GrabberOpener &open_grabber)
{
    // The same grabber answers for the monitors and takes the picture, so the screen is opened
    // only once.
    const std::unique_ptr<platform::ScreenGrabber> grabber = open_grabber();
    const platform::GrabRect all = grabber->monitors().at(0);
    return save_grab(*grabber, QRect(all.left, all.top, all.width, all.height), save_dir, image_format,
                     quality, QDateTime::currentDateTime());
}

CaptureResult grab_picture(const std::optional<QRect> &rect, const GrabberOpener &open_grabber)
{
    GrabbedShot shot = grab_shot(rect, open_grabber);
    // Braced initializers are evaluated from left to right, so the size is read before the image
    // is moved away.
    return {{}, shot.image.width(), shot.image.height(), std::move(shot.image)};
}

CaptureResult capture_region(const QRect &rect, const QString &save_dir, const QString &image_format,
                             int quality, const GrabberOpener &open_grabber)
{
    return save_screen_shot(rect, save_dir, image_format, quality, open_grabber,
                            QDateTime::currentDateTime());
}

} // namespace tkl
