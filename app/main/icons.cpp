/*
 * Paints the line icons from coordinates in code and loads the logos from PNG files. icon_pixmap
 * looks up a drawing function by name in icon_table and runs it on a GridPainter, which turns grid
 * units into logical pixels. Logos go through asset_future, which keeps one shared future per
 * path: decode_asset_images_ahead starts the decoding on another thread, and asset_image waits for
 * it or decodes on the spot. icon_pixmap and scaled_picture both size their pixmaps by
 * picture_pixel_ratio.
 */
#include "main/icons.h"

#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <initializer_list>

namespace tkl
{
namespace
{

// Draws on the design grid: every coordinate is multiplied by the scale.
class GridPainter
{
public:
    // Keeps a reference, so the painter must outlive this object; pen and brush are the ones set
    // on it. At size 48 the scale is 2, and pt(12, 3) is (24, 6).
    GridPainter(QPainter &painter, double scale) : p_(painter), s_(scale) {}

    QPointF pt(double x, double y) const { return {x * s_, y * s_}; }
    QRectF box(double x, double y, double w, double h) const { return {x * s_, y * s_, w * s_, h * s_}; }

    void line(double x1, double y1, double x2, double y2) { p_.drawLine(pt(x1, y1), pt(x2, y2)); }
    // With the round cap that icon_pixmap sets, a point appears as a disc as wide as the pen.
    void dot(double x, double y) { p_.drawPoint(pt(x, y)); }
    void circle(double x, double y, double w, double h) { p_.drawEllipse(box(x, y, w, h)); }
    void rounded(double x, double y, double w, double h, double r)
    {
        p_.drawRoundedRect(box(x, y, w, h), r * s_, r * s_);
    }
    // start and span are Qt's sixteenths of a degree, counted counterclockwise from three o'clock.
    // They are angles, so they are not scaled.
    void arc(double x, double y, double w, double h, int start, int span)
    {
        p_.drawArc(box(x, y, w, h), start, span);
    }
    void path(std::initializer_list<QPointF> points, bool closed = false)
    {
        QPainterPath path;
        // The first point only moves the pen; a lineTo there would draw a stroke from the origin.
        bool first = true;
        for (const QPointF &point : points) {
            if (first)
                path.moveTo(pt(point.x(), point.y()));
            else
                path.lineTo(pt(point.x(), point.y()));
            first = false;
        }
        if (closed)
            path.closeSubpath();
        p_.drawPath(path);
    }
    void closed(std::initializer_list<QPointF> points) { path(points, true); }
    // Maps the path's points instead of scaling the painter, which would scale the pen width a
    // second time.
    void draw(const QPainterPath &grid_path) { p_.drawPath(QTransform::fromScale(s_, s_).map(grid_path)); }

private:
    QPainter &p_;
    double s_;
};

using IconDrawer = std::function<void(GridPainter &)>;

// Built on the first call and kept for the rest of the run. Keys must match exactly, including
// case, and a new icon needs just an entry here with coordinates inside the 24 x 24 grid.
const QHash<QString, IconDrawer> &icon_table()
{
    static const QHash<QString, IconDrawer> table{
        {QStringLiteral("home"),
         [](GridPainter &g) {
             g.path({{3, 10}, {12, 3}, {21, 10}});
             g.path({{5.5, 9}, {5.5, 21}, {18.5, 21}, {18.5, 9}});
             g.path({{9.5, 21}, {9.5, 14}, {14.5, 14}, {14.5, 21}});
         }},
        {QStringLiteral("clock"),
         [](GridPainter &g) {
             g.circle(3, 3, 18, 18);
             g.line(12, 7, 12, 12);
             g.line(12, 12, 16, 14);
         }},
        {QStringLiteral("keyboard"),
         [](GridPainter &g) {
             g.rounded(2.5, 5, 19, 14, 2);
             for (double y : {9.0, 12.0})
                 for (double x : {6.0, 9.0, 12.0, 15.0, 18.0})
                     g.dot(x, y);
             g.line(7, 16, 17, 16);
         }},
        {QStringLiteral("gear"),
         [](GridPainter &g) {
             // Closing the outline joins the last point (10, 4) to the first (10, 2).
             g.closed({{10, 2},      {14, 2},      {14.7, 5},   {17, 6},      {19.8, 4.7},  {21.3, 6.3},
                       {19, 8.6},    {20, 11},     {23, 11.7},  {22.7, 13.8}, {19.7, 14.4}, {18, 17},
                       {19.5, 19.7}, {17.8, 21.2}, {15.5, 19},  {13, 20},     {12.2, 23},   {10.2, 22.6},
                       {9.5, 19.6},  {7, 18},      {4.6, 19.5}, {3, 17.8},    {5.1, 15.5},  {4, 13},
                       {1, 12.2},    {1.4, 10.2},  {4.4, 9.5},  {6, 7},       {4.6, 4.8},   {6.3, 3.2},
                       {8.6, 5},     {10, 4}});
             g.circle(8.5, 8.5, 7, 7);
         }},
        {QStringLiteral("help"),
         [](GridPainter &g) {
             g.circle(3, 3, 18, 18);
             QPainterPath hook(QPointF(9, 9));
             // The control points before and after the joint at (15.2, 9.2) share its x, so the
             // two curves meet there without a corner.
             hook.cubicTo(QPointF(9.2, 5.7), QPointF(15.2, 5.4), QPointF(15.2, 9.2));
             hook.cubicTo(QPointF(15.2, 11.4), QPointF(12, 11.7), QPointF(12, 14));
             g.draw(hook);
             g.dot(12, 17.2);
         }},
        {QStringLiteral("info"),
         [](GridPainter &g) {
             g.circle(3, 3, 18, 18);
             g.line(12, 10, 12, 17);
             g.dot(12, 7.2);
         }},
        {QStringLiteral("folder"),
         [](GridPainter &g) {
             g.closed({{2.5, 7}, {9, 7}, {11, 9}, {21.5, 9}, {20, 20}, {3.5, 20}});
         }},
        {QStringLiteral("camera"),
         [](GridPainter &g) {
             g.rounded(3, 7, 16, 11, 2);
             g.circle(8, 9, 6, 6);
             g.line(7, 7, 9, 4.5);
             g.line(9, 4.5, 14, 4.5);
             g.line(14, 4.5, 16, 7);
         }},
        {QStringLiteral("video"),
         [](GridPainter &g) {
             g.rounded(2.5, 6, 13, 12, 2);
             g.closed({{16, 10}, {22, 7}, {22, 17}, {16, 14}});
         }},
        {QStringLiteral("area"),
         [](GridPainter &g) {
             g.line(4.5, 10, 4.5, 4.5);
             g.line(4.5, 4.5, 10, 4.5);
             g.line(14, 4.5, 19.5, 4.5);
             g.line(19.5, 4.5, 19.5, 10);
             g.line(4.5, 14, 4.5, 19.5);
             g.line(4.5, 19.5, 10, 19.5);
             g.line(14, 19.5, 19.5, 19.5);
             g.line(19.5, 19.5, 19.5, 14);
         }},
        {QStringLiteral("screen"),
         [](GridPainter &g) {
             g.rounded(3.5, 4, 17, 13, 1.8);
             g.line(12, 17, 12, 20.5);
             g.line(8.5, 20.5, 15.5, 20.5);
         }},
        {QStringLiteral("window"),
         [](GridPainter &g) {
             g.rounded(4, 3.5, 16, 17, 1.8);
             g.line(4, 8, 20, 8);
             g.dot(16, 5.8);
             g.dot(18.2, 5.8);
         }},
        {QStringLiteral("speaker"),
         [](GridPainter &g) {
             g.closed({{3, 10}, {7, 10}, {12, 6}, {12, 18}, {7, 14}, {3, 14}});
             // -880 / 16 is -55 degrees and 1760 / 16 is 110, so both waves run from -55 to +55
             // degrees and bulge to the right.
             g.arc(12, 8, 7, 8, -880, 1760);
             g.arc(11, 5.5, 11, 13, -880, 1760);
         }},
        {QStringLiteral("mic"),
         [](GridPainter &g) {
             g.rounded(9, 3, 6, 12, 3);
             // From 200 degrees over 140 to 340, a bowl open at the top. Its lowest point is (12,
             // 18), where the stand begins.
             g.arc(6.5, 7, 11, 11, 3200, 2240);
             g.line(12, 18, 12, 21);
             g.line(9, 21, 15, 21);
         }},
        {QStringLiteral("cursor"),
         [](GridPainter &g) {
             g.closed({{5, 3}, {5, 18}, {9, 14}, {12, 21}, {15, 19.5}, {12, 13}, {18, 13}});
         }},
        {QStringLiteral("play"),
         [](GridPainter &g) {
             g.closed({{8, 5}, {19, 12}, {8, 19}});
         }},
        {QStringLiteral("trash"),
         [](GridPainter &g) {
             g.rounded(6, 7, 12, 14, 1.5);
             g.line(4, 7, 20, 7);
             g.line(9, 4, 15, 4);
             g.line(10, 10, 10, 18);
             g.line(14, 10, 14, 18);
         }},
        {QStringLiteral("tick"),
         [](GridPainter &g) {
             g.path({{5.5, 12}, {10, 16.2}, {18.5, 7.5}});
         }},
        {QStringLiteral("check"),
         [](GridPainter &g) {
             g.circle(2, 2, 20, 20);
             g.path({{6.5, 12}, {10.5, 16}, {18, 8}});
         }},
        {QStringLiteral("pause"),
         [](GridPainter &g) {
             g.line(8, 5, 8, 19);
             g.line(16, 5, 16, 19);
         }},
        {QStringLiteral("stop"), [](GridPainter &g) { g.rounded(6, 6, 12, 12, 1.5); }},
    };
    return table;
}

} // namespace

// The width grows with the icon but stays at 1.5 or more, so small icons keep visible lines: 48
// gives 3.7, 24 gives 1.85, and 16 would give 1.23 and gets 1.5.
double icon_pen_width(int size)
{
    return std::max(1.5, 1.85 * size / 24.0);
}

double picture_pixel_ratio()
{
    // The cast gives null without an application and also for a plain QCoreApplication, which has
    // no device pixel ratio.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? qApp->devicePixelRatio() : 1.0;
}

namespace
{

// The logos are PNG files, read as such: left to guess, the reader would
// load every image format plugin to ask whether it knows the file first.
QImage read_logo(const QString &path)
{
    QImageReader reader(path, "png");
    // With detection off the content is read as PNG whatever it is; a file that is not one gives a
    // null image.
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// Read on the GUI thread only; a picture decoded ahead is a future of it.
QHash<QString, std::shared_future<QImage>> &asset_images()
{
    // Shared futures, because get() may be called on them again and again; a plain std::future
    // gives its result once.
    static QHash<QString, std::shared_future<QImage>> images;
    return images;
}

// The picture of `path`, decoded by `policy`: on another thread now, or on
// the asking thread when first asked for.
const std::shared_future<QImage> &asset_future(const QString &path, std::launch policy)
{
    // Spellings such as "a//b.png" and "a/./b.png" become one key, so the file is decoded once.
    const QString key = QDir::cleanPath(path);
    auto found = asset_images().find(key);
    // The policy matters only for a path not yet in the table; later calls get the stored future
    // whatever they ask for. The task captures key by value because it can run after this function
    // has returned.
    if (found == asset_images().end())
        found = asset_images().insert(key, std::async(policy, [key] { return read_logo(key); }).share());
    // The reference points into the table, so it must not be kept across a later insert or clear.
    return *found;
}

} // namespace

QImage asset_image(const QString &path)
{
    // A deferred task runs inside get(), on this thread. The returned QImage shares its pixels by
    // reference count and stays valid after release_asset_images().
    return asset_future(path, std::launch::deferred).get();
}

QIcon asset_icon(const QString &path)
{
    const QImage image = asset_image(path);
    // Decoding yields a QImage, which any thread may make; the pixmap is made here, on the calling
    // GUI thread.
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

void decode_asset_images_ahead(const QStringList &paths)
{
    // The table holds the futures, so the loop does not wait. The last owner of a std::async
    // future blocks until its task is done, which would make the decoding sequential if they were
    // dropped here.
    for (const QString &path : paths)
        asset_future(path, std::launch::async);
}

void release_asset_images()
{
    // For the same reason this can wait for a picture still being decoded on another thread.
    // Asking for a path afterwards reads its file again.
    asset_images().clear();
}

QPixmap scaled_picture(const QImage &image, int width, int height, Qt::AspectRatioMode mode)
{
    if (image.isNull())
        return {};
    const double ratio = picture_pixel_ratio();
    // Rounded up, so a fractional ratio never leaves the target box short: width 101 at ratio 1.25
    // is 126.25 and becomes 127 device pixels.
    QPixmap pixmap = QPixmap::fromImage(image.scaled(
        int(std::ceil(width * ratio)), int(std::ceil(height * ratio)), mode, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QPixmap icon_pixmap(const QString &kind, int size, const QColor &color, const std::optional<QColor> &accent)
{
    const double ratio = picture_pixel_ratio();
    QPixmap pixmap(int(std::ceil(size * ratio)), int(std::ceil(size * ratio)));
    // Set before the painter opens, so that drawing is in logical pixels: size 24 at ratio 1.5 has
    // 36 device pixels but is still painted as 24.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's pixels are undefined until they are filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, icon_pen_width(size), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const double scale = size / 24.0;
    GridPainter grid(painter, scale);
    if (const auto it = icon_table().find(kind); it != icon_table().end())
        it.value()(grid);
    // Painted last, so the disc covers the lines under it. Without a pen it keeps its exact size:
    // at 48 px it is 13 wide and starts at 30.4.
    if (accent) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*accent);
        painter.drawEllipse(grid.box(15.2, 15.2, 6.5, 6.5));
    }
    return pixmap;
}

} // namespace tkl
