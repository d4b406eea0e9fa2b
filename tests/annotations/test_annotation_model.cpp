/*
 * Drives the annotation model with made-up mouse events and checks which items it commits, paints,
 * erases and takes back. A gesture goes in as press, moves and release; the results are read from
 * the committed items, from the item still being drawn and from the accepted and repaint flags the
 * events return. Painting is judged by the alpha it leaves on a transparent image, so no window is
 * needed. The geometry behind it (arrow barbs, distance to a segment, eraser hits) is called
 * directly, with points chosen just inside and just outside each limit.
 */
#include "annotations/annotation_model.h"
#include "support/test_env.h"

#include <QImage>
#include <QPainter>

#include <cmath>

using tkl::AnnotationItem;
using tkl::AnnotationModel;

// Lets eraser_hits_data() hold a whole item in a test column and QFETCH take it out again. The
// macro specialises a Qt template, so it has to stand at global scope, outside the namespace
// below.
Q_DECLARE_METATYPE(AnnotationItem)

namespace
{

using Path = QList<QPointF>;

// Press at the first point, move through the rest with the left button held, release.
void drag(AnnotationModel &model, const Path &path)
{
    // The path needs at least one point. With exactly one, the loop below does not run and the
    // gesture is a plain click.
    model.press(path.front(), Qt::LeftButton);
    for (qsizetype i = 1; i < path.size(); ++i)
        model.move(path[i], Qt::LeftButton);
    model.release(Qt::LeftButton);
}

// The default width of 4 is what other tests count on: it gives the eraser radius 13 and the arrow
// head length 16.
AnnotationModel with_tool(const QString &tool, int width = 4)
{
    AnnotationModel model;
    model.set_tool(tool);
    model.set_line_width(width);
    return model;
}

// Coverage of a painted item: alpha per pixel on a transparent image.
QImage paint(const AnnotationItem &item, QSize size = QSize(200, 200))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    tkl::paint_annotation_item(painter, item);
    return image;
}

// Counts every pixel with any alpha at all, so a half-covered antialiased edge row counts as a
// full one. Callers must allow for that.
int painted_rows_in_column(const QImage &image, int x)
{
    int rows = 0;
    for (int y = 0; y < image.height(); ++y)
        rows += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return rows;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. Each test builds its own model or items, so no state passes from one to
// the next.
class TestAnnotationModel : public QObject
{
    Q_OBJECT

private slots:
    // What one left drag commits, per tool.
    void drag_commits_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<Path>("path");
        QTest::addColumn<int>("committed");
        QTest::addColumn<int>("points"); // of a committed stroke
        const QPointF p(50, 50);
        // A click has no length, so none of the drawing tools may leave an item behind.
        for (const QString &tool :
             {tkl::TOOL_PEN, tkl::TOOL_HIGHLIGHTER, tkl::TOOL_ARROW, tkl::TOOL_RECT, tkl::TOOL_ELLIPSE})
            QTest::newRow(qPrintable(tool + " click")) << tool << Path{p} << 0 << 0;
        // A pen point counts from 1.5 px away, the limit included. The diagonal row below shows
        // that the straight distance is meant, not either axis: 0.9 and 1.2 give sqrt(0.81 + 1.44)
        // = 1.5.
        QTest::newRow("pen 1.5 px") << tkl::TOOL_PEN << Path{p, p + QPointF(1.5, 0)} << 1 << 2;
        QTest::newRow("pen 1.4 px") << tkl::TOOL_PEN << Path{p, p + QPointF(1.4, 0)} << 0 << 0;
        QTest::newRow("pen diagonal 0.9,1.2") << tkl::TOOL_PEN << Path{p, p + QPointF(0.9, 1.2)} << 1 << 2;
        // Distance is measured from the last kept point, not from the last event. From p, +1 is
        // dropped and +2 kept; +3 is only 1 away from that and dropped; +3.5 is 1.5 away and kept.
        // That makes 3 points, although no single step reaches 1.5 px.
        QTest::newRow("pen drops close points")
            << tkl::TOOL_PEN
            << Path{p, p + QPointF(1, 0), p + QPointF(2, 0), p + QPointF(3, 0), p + QPointF(3.5, 0)} << 1
            << 3;
        QTest::newRow("highlighter stroke") << tkl::TOOL_HIGHLIGHTER << Path{p, p + QPointF(0, 10)} << 1 << 2;
        QTest::newRow("rect 2.9 px") << tkl::TOOL_RECT << Path{p, p + QPointF(2.9, 0)} << 0 << 0;
        // Shapes need 3 px between start and end, and one axis is enough: this rectangle has no
        // height. The ellipse row does the same with a negative offset.
        QTest::newRow("rect 3 px") << tkl::TOOL_RECT << Path{p, p + QPointF(3, 0)} << 1 << 0;
        QTest::newRow("ellipse 3 px up") << tkl::TOOL_ELLIPSE << Path{p, p + QPointF(0, -3)} << 1 << 0;
        // Only the end point decides. The pointer went 40 px away, but start and end coincide at
        // the release, so nothing is committed.
        QTest::newRow("arrow back to start") << tkl::TOOL_ARROW << Path{p, p + QPointF(40, 0), p} << 0 << 0;
        QTest::newRow("arrow") << tkl::TOOL_ARROW << Path{p, p + QPointF(0, 40)} << 1 << 0;
        QTest::newRow("select draws nothing") << tkl::TOOL_SELECT << Path{p, p + QPointF(40, 40)} << 0 << 0;
    }
    void drag_commits()
    {
        QFETCH(QString, tool);
        QFETCH(Path, path);
        QFETCH(int, committed);
        QFETCH(int, points);
        AnnotationModel model = with_tool(tool);
        drag(model, path);
        QCOMPARE(int(model.items().size()), committed);
        // The item being drawn must be gone after the release whether it was committed or thrown
        // away, hence the check before the early return.
        QVERIFY(!model.current_item());
        if (committed == 0)
            return;
        const AnnotationItem &item = model.items().back();
        QCOMPARE(item.kind, tool);
        // Strokes keep their path in points, the other kinds only in start and end, so each row is
        // checked against the fields its kind uses.
        if (tkl::is_stroke_kind(tool)) {
            QCOMPARE(int(item.points.size()), points);
            QCOMPARE(item.points.front(), path.front());
        } else {
            QCOMPARE(item.start, path.front());
            QCOMPARE(item.end, path.back());
        }
    }

    void a_click_is_painted_while_held()
    {
        // The one-point stroke would not survive a release, as the click rows above show, yet it
        // must be visible as a dot while the button is down.
        AnnotationModel model = with_tool(tkl::TOOL_PEN);
        QVERIFY(model.press(QPointF(5, 5), Qt::LeftButton).repaint);
        QVERIFY(model.current_item());
        QCOMPARE(int(model.current_item()->points.size()), 1);
        QVERIFY(qAlpha(paint(*model.current_item()).pixel(5, 5)) > 0);
    }

    void other_buttons_do_nothing()
    {
        // Runs over every tool name, so selecting and erasing are covered as well as drawing.
        for (const QString &tool : tkl::annotation_tool_names()) {
            AnnotationModel model = with_tool(tool);
            for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
                QVERIFY(!model.press(QPointF(10, 10), button).accepted);
                QVERIFY(!model.move(QPointF(30, 30), button).accepted);
                QVERIFY(!model.release(button).accepted);
                QVERIFY(!model.current_item());
                QVERIFY(model.items().empty());
            }
        }
    }

    void line_width_is_at_least_one_and_colour_stays_valid()
    {
        AnnotationModel model;
        model.set_line_width(0);
        QCOMPARE(model.line_width(), 1);
        model.set_line_width(-7);
        QCOMPARE(model.line_width(), 1);
        // An invalid colour is ignored and the model keeps the one it started with. No tool has
        // been set here either, so the checks below also pin the starting tool, with which the
        // mouse passes through.
        model.set_color(QColor());
        QCOMPARE(model.color(), QColor("#FF3B30"));
        QCOMPARE(model.tool(), tkl::TOOL_SELECT);
        QVERIFY(model.passes_mouse_through());
    }

    void derived_sizes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("eraser_radius");
        QTest::addColumn<int>("highlighter_pen");
        QTest::addColumn<double>("arrow_head");
        // The rows fit a floor and a slope: the eraser radius is the larger of 13 and 2.5 times
        // the width (10 at width 4, so 13; 15 at width 6), the highlighter pen and the arrow head
        // the larger of 12 and 4 times the width. Width 3 is where the latter two leave their
        // floor.
        QTest::newRow("2") << 2 << 13.0 << 12 << 12.0;
        QTest::newRow("3") << 3 << 13.0 << 12 << 12.0;
        QTest::newRow("4") << 4 << 13.0 << 16 << 16.0;
        QTest::newRow("6") << 6 << 15.0 << 24 << 24.0;
        QTest::newRow("10") << 10 << 25.0 << 40 << 40.0;
    }
    void derived_sizes()
    {
        QFETCH(int, width);
        QFETCH(double, eraser_radius);
        QFETCH(int, highlighter_pen);
        QFETCH(double, arrow_head);
        QCOMPARE(with_tool(tkl::TOOL_ERASER, width).eraser_radius(), eraser_radius);
        QCOMPARE(tkl::highlighter_pen_width(width), highlighter_pen);
        QCOMPARE(tkl::arrow_head_length(width), arrow_head);
        // The painted highlighter is as wide as its pen, with alpha 86 whatever the chosen alpha.
        AnnotationItem item{
            tkl::TOOL_HIGHLIGHTER, {{20, 100}, {180, 100}}, {}, {}, QColor(0, 200, 0, 40), width, {}};
        const QImage image = paint(item);
        QCOMPARE(qAlpha(image.pixel(100, 100)), tkl::HIGHLIGHTER_ALPHA);
        // Column 100 lies midway along the stroke, away from its ends. One row of difference is
        // allowed for antialiased edges.
        QVERIFY(std::abs(painted_rows_in_column(image, 100) - highlighter_pen) <= 1);
    }

    void highlighter_is_not_darker_where_it_crosses_itself()
    {
        AnnotationItem cross{tkl::TOOL_HIGHLIGHTER,
                             {{20, 100}, {180, 100}, {100, 20}, {100, 180}},
                             {},
                             {},
                             QColor(0, 0, 255),
                             4,
                             {}};
        // The first and the last segment both cover this pixel. Exact equality holds only if the
        // stroke is blended once as a whole; blending segment by segment would add up the alpha.
        QCOMPARE(qAlpha(paint(cross).pixel(100, 100)), tkl::HIGHLIGHTER_ALPHA);
        // Two separate items do darken where they overlap.
        AnnotationItem across{
            tkl::TOOL_HIGHLIGHTER, {{20, 100}, {180, 100}}, {}, {}, QColor(0, 0, 255), 4, {}};
        AnnotationItem down{tkl::TOOL_HIGHLIGHTER, {{100, 20}, {100, 180}}, {}, {}, QColor(0, 0, 255), 4, {}};
        QImage image(200, 200, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        tkl::paint_annotation_item(painter, across);
        tkl::paint_annotation_item(painter, down);
        painter.end();
        // Painting alpha 86 over alpha 86 gives about 86 + 86 * (1 - 86/255) = 143.
        QVERIFY(qAlpha(image.pixel(100, 100)) > tkl::HIGHLIGHTER_ALPHA);
    }

    void arrow_head_barbs()
    {
        const auto [first, second] = tkl::arrow_head_barbs(QPointF(0, 0), QPointF(100, 0), 4);
        // At width 4 the head is 16 long and its barbs stand 30 degrees off the shaft: they end 16
        // * cos 30 = 13.86 behind the tip and 16 * sin 30 = 8 to either side. The first barb is
        // the one on the +y side.
        const double along = 100 - 16 * std::cos(M_PI / 6);
        QVERIFY(qFuzzyCompare(first.x(), along) && qFuzzyCompare(first.y(), 8.0));
        QVERIFY(qFuzzyCompare(second.x(), along) && qFuzzyCompare(second.y(), -8.0));
        // Zero length: the head points in the +x direction.
        const auto [a, b] = tkl::arrow_head_barbs(QPointF(50, 50), QPointF(50, 50), 2);
        QVERIFY(a.x() < 50 && b.x() < 50);
        // Both barbs must lie equally far from the shaft line y = 50, on opposite sides.
        QVERIFY(qFuzzyCompare(a.y() - 50, 50 - b.y()));
        AnnotationModel model = with_tool(tkl::TOOL_ARROW);
        model.press(QPointF(50, 50), Qt::LeftButton);
        // Right after the press start and end are the same point, so this paints the zero-length
        // case. The upper barb runs from (50, 50) to about (36.1, 42) and passes x = 42 at y =
        // 45.4, inside the pixel tested below.
        const QImage image = paint(*model.current_item());
        QVERIFY(qAlpha(image.pixel(42, 45)) > 0);  // upper barb, behind the tip
        QVERIFY(qAlpha(image.pixel(58, 45)) == 0); // nothing ahead of it
    }

    void distance_to_segment_data()
    {
        QTest::addColumn<QPointF>("p");
        QTest::addColumn<QPointF>("a");
        QTest::addColumn<QPointF>("b");
        QTest::addColumn<double>("distance");
        QTest::newRow("above the middle") << QPointF(5, 3) << QPointF(0, 0) << QPointF(10, 0) << 3.0;
        // Past an end the nearest point is that end: from (10, 0) to (13, 4) is a 3-4-5 triangle.
        QTest::newRow("beyond the end") << QPointF(13, 4) << QPointF(0, 0) << QPointF(10, 0) << 5.0;
        QTest::newRow("before the start") << QPointF(-3, -4) << QPointF(0, 0) << QPointF(10, 0) << 5.0;
        // A segment this short counts as a point at its start, giving exactly 5. Projecting onto
        // it would clamp to the far end and give about 4.997, which the tolerance of 1e-9 in the
        // test tells apart.
        QTest::newRow("degenerate") << QPointF(3, 4) << QPointF(0, 0) << QPointF(0.005, 0) << 5.0;
        QTest::newRow("on it") << QPointF(2, 2) << QPointF(0, 0) << QPointF(4, 4) << 0.0;
    }
    void distance_to_segment()
    {
        QFETCH(QPointF, p);
        QFETCH(QPointF, a);
        QFETCH(QPointF, b);
        QFETCH(double, distance);
        QVERIFY(std::abs(tkl::_distance_to_segment(p, a, b) - distance) < 1e-9);
    }

    // Eraser (radius 13 at width 4) pressed at a point, on one item.
    void eraser_hits_data()
    {
        QTest::addColumn<AnnotationItem>("item");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<bool>("hit");
        const AnnotationItem stroke{tkl::TOOL_PEN, {{100, 100}, {200, 100}}, {}, {}, Qt::red, 4, {}};
        // The reach is 13 + 4 = 17 from the line, the limit included.
        QTest::newRow("stroke within r + width") << stroke << QPointF(150, 117) << true;
        QTest::newRow("stroke beyond") << stroke << QPointF(150, 117.5) << false;
        AnnotationItem thick_highlighter = stroke;
        thick_highlighter.kind = tkl::TOOL_HIGHLIGHTER;
        // At 18 px the stored width misses (13 + 4 = 17). The painted pen of 16 would reach 29 and
        // hit.
        QTest::newRow("highlighter by stored width, not pen")
            << thick_highlighter << QPointF(150, 118) << false;
        // Start lies below and to the right of end, as after a drag up and left, so the hit test
        // has to put the corners in order first.
        const AnnotationItem rect{tkl::TOOL_RECT, {}, {400, 400}, {100, 100}, Qt::red, 4, {}};
        QTest::newRow("inside a rectangle, far from its outline") << rect << QPointF(250, 250) << true;
        // The box grows by 13 on each side with square corners: (87, 87) is about 18.4 from the
        // corner (100, 100) and still hits.
        QTest::newRow("rectangle grown by r") << rect << QPointF(87, 87) << true;
        QTest::newRow("outside the grown rectangle") << rect << QPointF(86.9, 250) << false;
        const AnnotationItem ellipse{tkl::TOOL_ELLIPSE, {}, {100, 100}, {300, 200}, Qt::red, 4, {}};
        // The point is outside the curve itself; an ellipse is hit by its bounding box.
        QTest::newRow("ellipse bounding-box corner") << ellipse << QPointF(102, 102) << true;
        const AnnotationItem arrow{tkl::TOOL_ARROW, {}, {100, 100}, {300, 100}, Qt::red, 4, {}};
        QTest::newRow("arrow shaft within r + width") << arrow << QPointF(200, 83) << true;
        QTest::newRow("arrow shaft beyond") << arrow << QPointF(200, 82.9) << false;
        // 18 px beyond the tip is outside the reach of 17 around the shaft.
        QTest::newRow("past the arrow tip") << arrow << QPointF(318, 100) << false;
    }
    void eraser_hits()
    {
        QFETCH(AnnotationItem, item);
        QFETCH(QPointF, at);
        QFETCH(bool, hit);
        QCOMPARE(tkl::_hit_item(item, at, 13.0), hit);
    }

    void eraser_removes_newest_first_one_per_event()
    {
        AnnotationModel model = with_tool(tkl::TOOL_RECT);
        drag(model, {{10, 10}, {100, 100}});
        drag(model, {{50, 50}, {150, 150}});
        drag(model, {{300, 300}, {400, 400}});
        model.set_tool(tkl::TOOL_ERASER);
        // (75, 75) lies inside both of the first two rectangles. The press takes only the newer of
        // them; the third was drawn last but is out of reach.
        QVERIFY(model.press(QPointF(75, 75), Qt::LeftButton).repaint);
        QCOMPARE(int(model.items().size()), 2);
        QCOMPARE(model.items()[0].start, QPointF(10, 10));
        // Dragging over the older one removes it on the next move.
        QVERIFY(model.move(QPointF(76, 76), Qt::LeftButton).repaint);
        QCOMPARE(int(model.items().size()), 1);
        // Nothing under the eraser: no change and no repaint.
        const AnnotationModel::Outcome miss = model.move(QPointF(600, 600), Qt::LeftButton);
        QVERIFY(miss.accepted && !miss.repaint);
        model.release(Qt::LeftButton);
        QCOMPARE(int(model.items().size()), 1);
        // Moving without a held button erases nothing.
        QVERIFY(!model.move(QPointF(350, 350), Qt::NoButton).repaint);
        // (350, 350) is inside the one rectangle left, so only the missing button keeps it from
        // being erased.
        QCOMPARE(int(model.items().size()), 1);
    }

    void undo_takes_back_drawing_erasing_and_clearing()
    {
        AnnotationModel model = with_tool(tkl::TOOL_PEN);
        drag(model, {{10, 10}, {10, 50}});
        drag(model, {{100, 10}, {100, 50}});
        drag(model, {{200, 10}, {200, 50}});
        // Reads the model afresh at each call. The first point tells the strokes apart, so the
        // list shows both which are left and their order.
        const auto first_points = [&] {
            QList<QPointF> firsts;
            for (const tkl::AnnotationItem &item : model.items())
                firsts << item.points.front();
            return firsts;
        };
        const QList<QPointF> all_three{{10, 10}, {100, 10}, {200, 10}};

        // An erased item comes back where it was in the list.
        model.set_tool(tkl::TOOL_ERASER);
        // A single point makes this one press and release of the eraser, on the middle stroke; the
        // others are 90 px or more away.
        drag(model, {{100, 30}});
        QCOMPARE(first_points(), (QList<QPointF>{{10, 10}, {200, 10}}));
        QVERIFY(model.undo());
        QCOMPARE(first_points(), all_three);

        // A clear is one step: every item comes back at once.
        model.clear_all();
        QVERIFY(model.items().empty());
        model.clear_all(); // nothing left to clear: no step
        // Had the second clear recorded a step, this undo would take back that one and the list
        // would stay empty.
        QVERIFY(model.undo());
        QCOMPARE(first_points(), all_three);

        // Then the drawn items go, newest first, and nothing is left to undo.
        QVERIFY(model.undo());
        QVERIFY(model.undo());
        QCOMPARE(first_points(), (QList<QPointF>{{10, 10}}));
        QVERIFY(model.undo());
        QVERIFY(!model.undo());
        QVERIFY(model.items().empty());
    }

    void changes_during_a_drag()
    {
        AnnotationModel model = with_tool(tkl::TOOL_PEN);
        drag(model, {{10, 10}, {10, 50}});
        drag(model, {{20, 10}, {20, 50}});

        // Undo removes the newest committed item and keeps the drag going.
        model.press(QPointF(100, 100), Qt::LeftButton);
        model.move(QPointF(110, 100), Qt::LeftButton);
        // The undo falls between two moves of a stroke that is not committed yet, so it must reach
        // past it to the second of the strokes above.
        QVERIFY(model.undo());
        QCOMPARE(int(model.items().size()), 1);
        QVERIFY(model.current_item());
        // Colour and width changes do not touch the item being drawn.
        model.set_color(Qt::blue);
        model.set_line_width(10);
        model.move(QPointF(120, 100), Qt::LeftButton);
        model.release(Qt::LeftButton);
        QCOMPARE(int(model.items().size()), 2);
        QCOMPARE(model.items().back().color, QColor("#FF3B30"));
        QCOMPARE(model.items().back().width, 4);
        // The points at x = 100, 110 and 120 are all there, so the undo in the middle of the drag
        // cost none of them.
        QCOMPARE(int(model.items().back().points.size()), 3);

        // A tool change discards the drag; its release commits nothing.
        model.press(QPointF(200, 200), Qt::LeftButton);
        model.move(QPointF(240, 200), Qt::LeftButton);
        model.set_tool(tkl::TOOL_RECT);
        QVERIFY(!model.current_item());
        // The button is still held and the new tool draws, but only a press starts an item, so
        // this move and the release must not create a rectangle.
        model.move(QPointF(260, 220), Qt::LeftButton);
        model.release(Qt::LeftButton);
        QCOMPARE(int(model.items().size()), 2);

        // Clearing during a drag removes both.
        model.press(QPointF(300, 300), Qt::LeftButton);
        model.move(QPointF(340, 340), Qt::LeftButton);
        model.clear_all();
        QVERIFY(model.items().empty());
        QVERIFY(!model.current_item());
        // The tool is the rectangle by now and the drag was long enough to commit, so an item left
        // over from it would show up after this release.
        model.release(Qt::LeftButton);
        QVERIFY(model.items().empty());
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header; its generated code needs the full class definition above it.
TKL_TEST_MAIN(TestAnnotationModel)
#include "test_annotation_model.moc"
