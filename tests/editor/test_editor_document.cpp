// The marked-up picture: marks land where they were drawn, mosaic and blur
// replace the pixels under them, a crop keeps the asked part, and undo and
// redo give back exactly the picture of the marks that remain.
#include "editor/editor_document.h"
#include "support/test_env.h"

#include <QPainter>
#include <QTest>

using tkl::AnnotationItem;
using tkl::EditorDocument;

namespace
{

// Single pixels of black and white in a checkerboard with a few coloured
// bands: no cell of a mosaic can be a colour it had.
QImage checkerboard(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, (x + y) % 2 ? qRgb(250, 250, 250) : qRgb(10, 10 + (y / 40) * 20, 10));
    return image;
}

QImage grey(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    return image;
}

bool is_red(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}

int red_in(const QImage &image, const QRect &box)
{
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            count += is_red(image.pixel(x, y)) ? 1 : 0;
    return count;
}

void drag(EditorDocument &document, const QString &tool, const QPointF &from, const QPointF &to)
{
    tkl::AnnotationModel &model = document.model();
    model.set_tool(tool);
    model.press(from, Qt::LeftButton);
    model.move((from + to) / 2, Qt::LeftButton);
    model.move(to, Qt::LeftButton);
    model.release(Qt::LeftButton);
}

// The picture drawn from nothing: what any order of steps must end in.
QImage fresh(const QImage &picture, const std::vector<AnnotationItem> &items)
{
    EditorDocument document(picture);
    for (const AnnotationItem &item : items)
        document.model().add_item(item);
    return document.output();
}

} // namespace

class TestEditorDocument : public QObject
{
    Q_OBJECT
private slots:
    void rectangle_and_arrow_are_where_they_were_drawn()
    {
        EditorDocument document(grey(400, 300));
        drag(document, tkl::TOOL_RECT, {50, 60}, {150, 160});
        drag(document, tkl::TOOL_ARROW, {220, 150}, {380, 150});
        const QImage out = document.output();
        QCOMPARE(out.size(), QSize(400, 300));
        QCOMPARE(out.format(), QImage::Format_RGB32);
        // The rectangle's four sides, its inside untouched.
        QVERIFY(is_red(out.pixel(100, 60)));
        QVERIFY(is_red(out.pixel(100, 160)));
        QVERIFY(is_red(out.pixel(50, 110)));
        QVERIFY(is_red(out.pixel(150, 110)));
        QCOMPARE(out.pixel(100, 110), qRgb(128, 128, 128));
        // The arrow's shaft and its head at the end, nothing before its start.
        QVERIFY(is_red(out.pixel(300, 150)));
        QVERIFY(red_in(out, QRect(360, 138, 20, 24)) > 60);
        QCOMPARE(red_in(out, QRect(180, 130, 30, 40)), 0);
        QCOMPARE(red_in(out, QRect(160, 200, 240, 100)), 0);
    }

    void pen_text_and_numbered_markers()
    {
        EditorDocument document(grey(400, 300));
        tkl::AnnotationModel &model = document.model();
        model.set_tool(tkl::TOOL_PEN);
        model.press({20, 20}, Qt::LeftButton);
        for (int x = 25; x <= 120; x += 5)
            model.move({double(x), 20}, Qt::LeftButton);
        model.release(Qt::LeftButton);
        AnnotationItem text;
        text.kind = tkl::TOOL_TEXT;
        text.start = {30, 200};
        text.color = QColor(0, 0, 255);
        text.width = 6;
        text.text = QStringLiteral("비밀번호 123");
        model.add_item(text);
        model.set_tool(tkl::TOOL_MARKER);
        for (const QPointF at : {QPointF(250, 60), QPointF(320, 60), QPointF(250, 130)})
            model.press(at, Qt::LeftButton), model.release(Qt::LeftButton);
        const QImage out = document.output();
        QVERIFY(red_in(out, QRect(20, 16, 100, 9)) > 200);
        // The text's ink, blue, within its painted bounds and nowhere else.
        const QRect text_box = tkl::painted_bounds(model.items()[1]).toAlignedRect();
        QVERIFY(text_box.width() > 100 && text_box.height() >= 28);
        int blue = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                if (qBlue(out.pixel(x, y)) > 200 && qRed(out.pixel(x, y)) < 90) {
                    ++blue;
                    QVERIFY(text_box.contains(x, y));
                }
        QVERIFY(blue > 150);
        // Markers 1, 2, 3 in order, red discs with their number.
        QStringList numbers;
        for (const AnnotationItem &item : model.items())
            if (item.kind == tkl::TOOL_MARKER)
                numbers << item.text;
        QCOMPARE(numbers, QStringList({"1", "2", "3"}));
        QVERIFY(red_in(out, QRect(238, 48, 24, 24)) > 150);
        // The number's white ink inside the disc.
        int white = 0;
        for (int y = 52; y < 68; ++y)
            for (int x = 242; x < 258; ++x)
                white += qGray(out.pixel(x, y)) > 220 ? 1 : 0;
        QVERIFY(white > 5);
        // Undoing the last marker gives its number back to the next one.
        QVERIFY(model.undo());
        model.press({100, 250}, Qt::LeftButton);
        QCOMPARE(model.items().back().text, QStringLiteral("3"));
    }

    void mosaic_and_blur_leave_no_original_pixel()
    {
        const QImage picture = checkerboard(300, 200);
        for (const QString &tool : {tkl::TOOL_MOSAIC, tkl::TOOL_BLUR}) {
            EditorDocument document(picture);
            // Dragged from the bottom right: any direction gives the same area.
            drag(document, tool, {157, 131}, {23, 37});
            const QImage out = document.output();
            const QRect area(23, 37, 134, 94);
            for (int y = 0; y < out.height(); ++y)
                for (int x = 0; x < out.width(); ++x) {
                    const bool inside = area.contains(x, y);
                    if (inside && out.pixel(x, y) == picture.pixel(x, y))
                        QFAIL(qPrintable(
                            QStringLiteral("%1 keeps the pixel at %2,%3").arg(tool).arg(x).arg(y)));
                    if (!inside && out.pixel(x, y) != picture.pixel(x, y))
                        QFAIL(qPrintable(
                            QStringLiteral("%1 changed the pixel at %2,%3").arg(tool).arg(x).arg(y)));
                }
        }
        // A mosaic over a mark hides the mark too; one taken back shows it again.
        EditorDocument document(grey(300, 200));
        drag(document, tkl::TOOL_PEN, {20, 100}, {280, 100});
        drag(document, tkl::TOOL_MOSAIC, {100, 60}, {200, 140});
        QCOMPARE(red_in(document.output(), QRect(100, 60, 100, 80)), 0);
        QVERIFY(document.model().undo());
        QVERIFY(red_in(document.output(), QRect(100, 60, 100, 80)) > 200);
    }

    void mosaic_cells_are_even_and_edges_are_joined()
    {
        QImage image = checkerboard(100, 40);
        tkl::apply_mosaic(image, QRect(0, 0, 21, 10), 10);
        // Cells of 10 and 11 columns (the last single column joins): every
        // pixel of a cell alike.
        for (int x = 0; x < 10; ++x)
            QCOMPARE(image.pixel(x, 5), image.pixel(0, 0));
        for (int x = 10; x < 21; ++x)
            QCOMPARE(image.pixel(x, 9), image.pixel(10, 0));
        QCOMPARE(qGray(image.pixel(20, 0)) / 10, 13);
    }

    void crop_keeps_the_asked_part_and_is_undone()
    {
        QImage picture = grey(640, 480);
        picture.setPixel(100, 50, qRgb(1, 2, 3));
        EditorDocument document(picture);
        drag(document, tkl::TOOL_RECT, {200, 200}, {400, 400});
        drag(document, tkl::TOOL_CROP, {100, 50}, {420, 290});
        QCOMPARE(document.crop_rect(), QRect(100, 50, 320, 240));
        QImage out = document.output();
        QCOMPARE(out.size(), QSize(320, 240));
        QCOMPARE(out.pixel(0, 0), qRgb(1, 2, 3));
        // The rectangle's top side is inside the crop, moved with it.
        QVERIFY(is_red(out.pixel(150, 150)));
        // A crop beyond the picture keeps the picture's part of it; a new
        // crop replaces the old.
        drag(document, tkl::TOOL_CROP, {600, 400}, {700, 520});
        QCOMPARE(document.output().size(), QSize(40, 80));
        QVERIFY(document.model().undo());
        QCOMPARE(document.output().size(), QSize(320, 240));
        QVERIFY(document.model().undo());
        QCOMPARE(document.output().size(), QSize(640, 480));
        QVERIFY(document.model().redo());
        QCOMPARE(document.output().size(), QSize(320, 240));
    }

    // Every picture along a run of steps, undos and redos equals the
    // picture of its marks drawn from nothing: the areas painted anew leave
    // nothing behind and miss nothing.
    void undo_and_redo_match_a_fresh_drawing()
    {
        const QImage picture = checkerboard(360, 240);
        EditorDocument document(picture);
        drag(document, tkl::TOOL_RECT, {20, 20}, {120, 100});
        drag(document, tkl::TOOL_MOSAIC, {60, 40}, {200, 160});
        drag(document, tkl::TOOL_HIGHLIGHTER, {10, 150}, {340, 150});
        drag(document, tkl::TOOL_BLUR, {150, 120}, {300, 220});
        drag(document, tkl::TOOL_ELLIPSE, {180, 30}, {300, 110});
        document.model().set_tool(tkl::TOOL_ERASER);
        document.model().press({20, 60}, Qt::LeftButton); // the rectangle's left side
        document.model().release(Qt::LeftButton);
        QCOMPARE(document.model().items().size(), size_t(4));
        QCOMPARE(document.output(), fresh(picture, document.model().items()));
        const QImage full = document.output();
        for (int i = 0; i < 6; ++i) {
            QVERIFY(document.model().undo());
            QCOMPARE(document.output(), fresh(picture, document.model().items()));
        }
        QVERIFY(!document.model().undo());
        QCOMPARE(document.output(), picture.convertToFormat(QImage::Format_RGB32));
        for (int i = 0; i < 6; ++i) {
            QVERIFY(document.model().redo());
            QCOMPARE(document.output(), fresh(picture, document.model().items()));
        }
        QVERIFY(!document.model().redo());
        QCOMPARE(document.output(), full);
        // A new mark after an undo drops what was undone.
        QVERIFY(document.model().undo());
        drag(document, tkl::TOOL_ARROW, {10, 10}, {90, 90});
        QVERIFY(!document.model().can_redo());
        QCOMPARE(document.output(), fresh(picture, document.model().items()));
    }
};

TKL_TEST_MAIN(TestEditorDocument)
#include "test_editor_document.moc"
