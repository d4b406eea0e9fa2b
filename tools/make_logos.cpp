// Draws the two logo images of TarnwickLabQK: a green "QK" mark.
//   make_logos <assets folder>
// writes app_icon.png (application and sidebar logo) and qk_badge.png (the
// badge at the bottom of the sidebar).
//   make_logos --icns <file.icns>
// writes the application icon of the macOS bundle: an Apple icon file whose
// entries are PNG images of the logo from 16 to 1024 pixels.
//   make_logos --icons <folder> <name>
// writes the application logo as the desktop's icons, <folder>/<n>x<n>/apps/<name>.png
// in the usual sizes. Only geometry, no fonts, so the images come out the
// same on every machine.
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>

namespace
{

const QColor GREEN(0x10, 0xA4, 0x66);
const QColor GREEN_DARK(0x0B, 0x8F, 0x59);
const QColor RED(0xEF, 0x43, 0x43);

// The letters "QK" in a box of 100 x 60 design units at `origin`, `unit` px each.
void draw_qk(QPainter &p, QPointF origin, double unit, const QColor &color)
{
    const auto at = [&](double x, double y) { return origin + QPointF(x * unit, y * unit); };
    QPen pen(color, 11 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Q: a ring with a tail through its lower right.
    p.drawEllipse(QRectF(at(5.5, 5.5), at(52.5, 54.5)));
    p.drawLine(at(34, 38), at(52, 56));
    // K: a stem and two arms meeting at its middle.
    p.drawLine(at(66, 6), at(66, 54));
    p.drawLine(at(94, 6), at(67, 31));
    p.drawLine(at(74, 26), at(95, 54));
}

QImage canvas(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage app_icon(int size)
{
    QImage image = canvas(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size / 100.0;
    QLinearGradient fill(0, 0, size, size);
    fill.setColorAt(0, GREEN);
    fill.setColorAt(1, GREEN_DARK);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(4 * s, 4 * s, 92 * s, 92 * s), 22 * s, 22 * s);
    draw_qk(p, QPointF(18 * s, 26 * s), 0.64 * s, Qt::white);
    // The recording dot, the tool's second job.
    p.setPen(Qt::NoPen);
    p.setBrush(RED);
    p.drawEllipse(QRectF(75 * s, 9 * s, 13 * s, 13 * s));
    return image;
}

QImage badge(int size)
{
    QImage image = canvas(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size / 100.0;
    p.setPen(QPen(GREEN, 5 * s));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(4 * s, 4 * s, 92 * s, 92 * s));
    p.setPen(QPen(QColor(0xBF, 0xE7, 0xD2), 1.6 * s));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(12 * s, 12 * s, 76 * s, 76 * s));
    draw_qk(p, QPointF(20 * s, 31 * s), 0.6 * s, GREEN);
    // A small shutter mark under the letters.
    p.setPen(QPen(GREEN_DARK, 3 * s, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(38 * s, 77 * s), QPointF(62 * s, 77 * s));
    return image;
}

bool write(const QImage &image, const QString &path)
{
    if (image.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

void append_big_endian(QByteArray &out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xff));
}

// An .icns file: "icns" and the file's length, then one entry per image, each
// its four-letter type, its length with these 8 bytes, and a PNG.
QByteArray icns_file()
{
    struct Entry {
        const char *type;
        int size;
    };
    static const Entry entries[] = {{"icp4", 16},  {"icp5", 32},  {"ic11", 32},  {"ic12", 64},
                                    {"ic07", 128}, {"ic13", 256}, {"ic08", 256}, {"ic14", 512},
                                    {"ic09", 512}, {"ic10", 1024}};
    QByteArray body;
    for (const Entry &entry : entries) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        app_icon(entry.size).save(&buffer, "PNG");
        body.append(entry.type, 4);
        append_big_endian(body, quint32(png.size() + 8));
        body.append(png);
    }
    QByteArray file("icns");
    append_big_endian(file, quint32(body.size() + 8));
    return file + body;
}

// The icon sizes of the freedesktop.org icon theme that desktops look up.
const int ICON_SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

bool write_icons(const QString &folder, const QString &name)
{
    for (const int size : ICON_SIZES) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        if (!QDir().mkpath(dir) ||
            !write(app_icon(size), dir + QLatin1Char('/') + name + QStringLiteral(".png")))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--icns") {
        QFile file(QString::fromLocal8Bit(argv[2]));
        const QByteArray icns = icns_file();
        if (file.open(QIODevice::WriteOnly) && file.write(icns) == icns.size() && file.flush())
            return 0;
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    if (argc == 4 && QByteArray(argv[1]) == "--icons")
        return write_icons(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])) ? 0 : 1;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_logos <assets folder>\n"
                             "       make_logos --icns <file.icns>\n"
                             "       make_logos --icons <folder> <name>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const bool ok = write(app_icon(256), dir + QStringLiteral("/app_icon.png")) &&
                    write(badge(336), dir + QStringLiteral("/qk_badge.png"));
    return ok ? 0 : 1;
}
