/*
 * Checks the recording overlay on a real X display by what is on the screen and where clicks land.
 * A Backdrop window of one known colour lies under the overlay, so frame_check can tell from a
 * grab of the root window whether the red frame surrounds TARGET and the inside shows through.
 * xdotool then clicks and drags as a user would: presses that pass through the canvas are recorded
 * by the backdrop, and the others become a pen stroke. The single test depends on its order, since
 * the press count builds up from step to step.
 */
#include "annotations/annotation_canvas.h"
#include "annotations/annotation_toolbar.h"
#include "overlays/recording_border_overlay.h"
#include "overlays/recording_control.h"
#include "overlays/shown_overlay.h"
#include "support/commands.h"
#include "support/test_env.h"
#include "support/x_user.h"

#include <QFrame>
#include <QMouseEvent>

using tkl::RecordingBorderOverlay;
using tkl::test::xdotool;

namespace
{

const QColor BACKGROUND(40, 90, 160);
// The same colour as the edges' style sheet. It differs from PEN_RED by 16 in the red channel,
// well beyond the tolerance of near(), so a stroke is not mistaken for the frame.
const QColor EDGE_RED(0xEF, 0x3E, 0x3E);
const QColor PEN_RED(0xFF, 0x3B, 0x30);
// QRect's right() and bottom() are inclusive, 1239 and 699 here, which is why the checks below add
// 1 to reach the first pixel outside.
const QRect TARGET(600, 300, 640, 400);

// A full-screen window of one known colour below the overlay; records presses.
class Backdrop : public QWidget
{
public:
    Backdrop()
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, BACKGROUND);
        setPalette(palette);
        setGeometry(0, 0, 1920, 1080);
    }
    // In screen coordinates, so they compare directly with the points given to xdotool.
    QList<QPoint> presses;

protected:
    void mousePressEvent(QMouseEvent *event) override { presses << event->globalPosition().toPoint(); }
};

// Allows a difference of 3 in each channel: a red of 239 accepts 236 to 242.
bool near(QRgb pixel, const QColor &color)
{
    return std::abs(qRed(pixel) - color.red()) <= 3 && std::abs(qGreen(pixel) - color.green()) <= 3 &&
           std::abs(qBlue(pixel) - color.blue()) <= 3;
}

// Every pixel of `area` has `color`; otherwise the first that does not.
QString area_has(const QImage &grab, const QRect &area, const QColor &color, const char *what)
{
    // Both ends are inclusive. The area must lie within the grab, because QImage::pixel needs a
    // valid position.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (!near(grab.pixel(x, y), color))
                return QStringLiteral("%1 at %2,%3 is %4")
                    .arg(what)
                    .arg(x)
                    .arg(y)
                    .arg(QColor(grab.pixel(x, y)).name());
    // An empty string means that the whole area matched. A caller comparing with QString() thus
    // gets the first wrong pixel in the failure message.
    return {};
}

// The red frame lies exactly outside TARGET, closed at its corners; a ring
// just outside it and the whole inside show the backdrop.
QString frame_check(const QImage &grab)
{
    const QRect r = TARGET;
    // Each edge is 4 px thick and starts right outside TARGET: rows 296 to 299 here, rows 700 to
    // 703 at the bottom.
    QString problem = area_has(grab, QRect(r.left(), r.top() - 4, r.width(), 4), EDGE_RED, "top edge");
    if (problem.isEmpty())
        problem = area_has(grab, QRect(r.left(), r.bottom() + 1, r.width(), 4), EDGE_RED, "bottom edge");
    if (problem.isEmpty())
        problem = area_has(grab, QRect(r.left() - 4, r.top(), 4, r.height()), EDGE_RED, "left edge");
    if (problem.isEmpty())
        problem = area_has(grab, QRect(r.right() + 1, r.top(), 4, r.height()), EDGE_RED, "right edge");
    const QRect corners[] = {QRect(r.left() - 4, r.top() - 4, 4, 4), QRect(r.right() + 1, r.top() - 4, 4, 4),
                             QRect(r.left() - 4, r.bottom() + 1, 4, 4),
                             QRect(r.right() + 1, r.bottom() + 1, 4, 4)};
    for (const QRect &corner : corners)
        if (problem.isEmpty())
            problem = area_has(grab, corner, EDGE_RED, "corner square");
    // Covers every pixel of TARGET, so a toolbar or control bar reaching into the recorded area
    // fails here.
    if (problem.isEmpty())
        problem = area_has(grab, r, BACKGROUND, "inside");
    // One pixel beyond the 4 px edge, column 595 from row 295 to 704. A frame drawn too thick
    // would colour it red.
    if (problem.isEmpty())
        problem = area_has(grab, QRect(r.left() - 5, r.top() - 5, 1, r.height() + 10), BACKGROUND,
                           "left of the frame");
    if (problem.isEmpty())
        problem = area_has(grab, QRect(r.left() - 5, r.bottom() + 5, r.width() + 10, 1), BACKGROUND,
                           "below the frame");
    return problem;
}

bool has_color_near(const QImage &grab, const QPoint &at, const QColor &color)
{
    // Searches a 5 by 5 square, so the stroke may lie up to 2 px off the expected row.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (near(grab.pixel(at + QPoint(dx, dy)), color))
                return true;
    return false;
}

void save_for_inspection(const QImage &grab, const QString &name)
{
    // Without this variable nothing is saved.
    const QString folder = qEnvironmentVariable("TKL_TEST_ARTIFACTS");
    if (!folder.isEmpty())
        grab.save(folder + QLatin1Char('/') + name);
}

} // namespace

class TestRecordingOverlayX11 : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this first and skips the tests when it fails. Without a compositor the backdrop
    // would not show through a translucent canvas.
    void initTestCase() { QVERIFY(tkl::test::compositor_running()); }

    void frame_drawing_and_pass_through()
    {
        Backdrop backdrop;
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));

        RecordingBorderOverlay overlay(TARGET, std::nullopt, std::make_unique<tkl::NullWindowSource>());
        QVERIFY(tkl::test::show_overlay(overlay));
        QVERIFY(QTest::qWaitForWindowExposed(overlay.canvas()));
        QVERIFY(QTest::qWaitForWindowExposed(overlay.control()));
        // An exposed window need not be on the screen yet, so new grabs are taken until the frame
        // is right or 10 seconds pass.
        QTRY_COMPARE_WITH_TIMEOUT(frame_check(tkl::test::grab_root()), QString(), 10000);
        save_for_inspection(tkl::test::grab_root(), QStringLiteral("overlay_select.png"));

        // With "선택" a click inside the rectangle reaches the window underneath.
        xdotool({"mousemove", "--sync", "900", "600", "click", "1"});
        QTRY_COMPARE(backdrop.presses, (QList<QPoint>{QPoint(900, 600)}));

        // With the pen the canvas takes the mouse, and the stroke is on the screen.
        overlay.set_annotation_tool(tkl::TOOL_PEN);
        QVERIFY(QTest::qWaitForWindowExposed(overlay.canvas()));
        QTest::qWait(200); // let the canvas's new input region reach the server
        // Along one row, so the stroke lies on it however the motion events are merged.
        xdotool({"mousemove", "--sync", "700", "450", "mousedown", "1"});
        // Moves in steps with a short wait between them, so the canvas can handle motion while the
        // button is held.
        for (const char *x : {"760", "820", "880", "940"}) {
            xdotool({"mousemove", "--sync", x, "450"});
            QTest::qWait(20);
        }
        xdotool({"mouseup", "1"});
        QTRY_COMPARE(int(overlay.canvas()->model().items().size()), 1);
        QTRY_VERIFY(has_color_near(tkl::test::grab_root(), QPoint(850, 450), PEN_RED));
        // Still the one press from the "select" step: the canvas kept the pen's press from the
        // window underneath.
        QCOMPARE(backdrop.presses.size(), 1);
        // Outside the stroke the inside still shows the backdrop.
        const QImage drawn = tkl::test::grab_root();
        save_for_inspection(drawn, QStringLiteral("overlay_pen.png"));
        QVERIFY(near(drawn.pixel(850, 600), BACKGROUND));
        QCOMPARE(area_has(drawn, QRect(TARGET.left(), TARGET.top() - 4, TARGET.width(), 4), EDGE_RED, "top"),
                 QString());

        // Back to "선택": clicks pass through again.
        overlay.set_annotation_tool(tkl::TOOL_SELECT);
        // As with the pen, the changed input region needs time to reach the server; a click sent
        // too early could still hit the canvas.
        QTest::qWait(200);
        xdotool({"mousemove", "--sync", "1000", "650", "click", "1"});
        QTRY_COMPARE(backdrop.presses.size(), 2);
        QCOMPARE(backdrop.presses.back(), QPoint(1000, 650));
        overlay.close();
    }
};

// The display size must match the geometry of Backdrop, or the backdrop would not fill the screen.
TKL_TEST_MAIN_X11(TestRecordingOverlayX11, (tkl::test::XDisplayOptions{1920, 1080, false, true}))
#include "test_recording_overlay_x11.moc"
