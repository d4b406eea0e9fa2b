#include "annotations/annotation_canvas.h"
#include "annotations/annotation_toolbar.h"
#include "support/fake_overlay_window_system.h"
#include "support/test_env.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

using tkl::AnnotationCanvas;
using tkl::AnnotationToolbar;

namespace
{

std::shared_ptr<const tkl::OverlayWindowSystem> qt_windows()
{
    return std::make_shared<tkl::QtOverlayWindowSystem>();
}

QImage render(AnnotationCanvas &canvas)
{
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    canvas.paint_annotations(painter);
    return image;
}

// The committed items painted one by one onto a fresh picture.
QImage render_items(const AnnotationCanvas &canvas)
{
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const tkl::AnnotationItem &item : canvas.model().items())
        tkl::paint_annotation_item(painter, item);
    return image;
}

void drag(AnnotationCanvas &canvas, const QList<QPointF> &points)
{
    const auto send = [&](QEvent::Type type, const QPointF &at, Qt::MouseButton button,
                          Qt::MouseButtons held) {
        QMouseEvent event(type, at, canvas.mapToGlobal(at), button, held, {});
        QApplication::sendEvent(&canvas, &event);
    };
    send(QEvent::MouseButtonPress, points.front(), Qt::LeftButton, Qt::LeftButton);
    for (const QPointF &p : points.mid(1))
        send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, points.back(), Qt::LeftButton, Qt::NoButton);
}

// The best contrast between the colour at `background_at` and any pixel of
// `area`: what the text reaches at its strongest.
double best_contrast(const QImage &image, const QRect &area, const QPoint &background_at)
{
    const QColor background = image.pixelColor(background_at);
    double best = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, tkl::contrast_ratio(background, image.pixelColor(x, y)));
    return best;
}

// Answers the next modal colour dialog: confirms `color`, or cancels when invalid.
void answer_color_dialog(const QColor &color)
{
    QTimer::singleShot(0, [color] {
        auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("펜 색상 선택"));
        QVERIFY(!dialog->testOption(QColorDialog::ShowAlphaChannel));
        if (color.isValid()) {
            dialog->setCurrentColor(color);
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
}

} // namespace

class TestAnnotationWidgets : public QObject
{
    Q_OBJECT

private slots:
    void canvas_set_up()
    {
        AnnotationCanvas canvas(QRect(40, 30, 320, 200), qt_windows());
        QCOMPARE(canvas.record_rect(), QRect(40, 30, 320, 200));
        QCOMPARE(canvas.geometry(), QRect(40, 30, 320, 200));
        const Qt::WindowFlags flags = canvas.windowFlags();
        for (Qt::WindowType flag :
             {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::Tool, Qt::WindowDoesNotAcceptFocus})
            QVERIFY(flags.testFlag(flag));
        QVERIFY(canvas.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(canvas.testAttribute(Qt::WA_NoSystemBackground));
        QVERIFY(!canvas.autoFillBackground());
        QCOMPARE(canvas.focusPolicy(), Qt::NoFocus);
        QVERIFY(!canvas.parent());
        QCOMPARE(canvas.tool(), tkl::TOOL_SELECT);
    }

    void input_mode_per_tool_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("pass_through");
        QTest::addColumn<Qt::CursorShape>("cursor");
        QTest::newRow("select") << tkl::TOOL_SELECT << true << Qt::ArrowCursor;
        QTest::newRow("pen") << tkl::TOOL_PEN << false << Qt::CrossCursor;
        QTest::newRow("ellipse") << tkl::TOOL_ELLIPSE << false << Qt::CrossCursor;
        QTest::newRow("eraser") << tkl::TOOL_ERASER << false << Qt::BitmapCursor; // its ring
    }
    void input_mode_per_tool()
    {
        QFETCH(QString, tool);
        QFETCH(bool, pass_through);
        QFETCH(Qt::CursorShape, cursor);
        AnnotationCanvas canvas(QRect(0, 0, 200, 100), qt_windows());
        canvas.show();
        // Start from the other mode so each row shows a change.
        canvas.set_tool(pass_through ? tkl::TOOL_PEN : tkl::TOOL_SELECT);
        canvas.set_tool(tool);
        QCOMPARE(canvas.testAttribute(Qt::WA_TransparentForMouseEvents), pass_through);
        QCOMPARE(canvas.windowFlags().testFlag(Qt::WindowTransparentForInput), pass_through);
        // Passing through, it is kept out of the window manager's frames.
        QCOMPARE(canvas.windowFlags().testFlag(Qt::BypassWindowManagerHint), pass_through);
        QCOMPARE(canvas.cursor().shape(), cursor);
        QVERIFY(canvas.isVisible());
        QVERIFY(canvas.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }

    void mouse_events_draw_through_the_model()
    {
        AnnotationCanvas canvas(QRect(0, 0, 200, 100), qt_windows());
        canvas.show();
        canvas.set_tool(tkl::TOOL_PEN);
        QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(canvas.model().current_item());
        QMouseEvent move(QEvent::MouseMove, QPointF(60, 40), canvas.mapToGlobal(QPointF(60, 40)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&canvas, &move);
        QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(60, 40));
        QCOMPARE(int(canvas.model().items().size()), 1);
        QCOMPARE(canvas.model().items()[0].points, (QList<QPointF>{QPointF(10, 10), QPointF(60, 40)}));
        // A right press does nothing.
        QTest::mousePress(&canvas, Qt::RightButton, {}, QPoint(30, 30));
        QVERIFY(!canvas.model().current_item());
    }

    void painting_follows_the_items()
    {
        AnnotationCanvas canvas(QRect(100, 100, 300, 200), qt_windows());
        canvas.set_tool(tkl::TOOL_RECT);
        canvas.set_color(QColor(0, 0, 255));
        QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(20, 20));
        QMouseEvent move(QEvent::MouseMove, QPointF(120, 90), canvas.mapToGlobal(QPointF(120, 90)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&canvas, &move);
        QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(120, 90));
        QCOMPARE(render(canvas).pixelColor(70, 20), QColor(0, 0, 255));
        QCOMPARE(qAlpha(render(canvas).pixel(70, 50)), 0); // no fill, no background

        // Moving the canvas keeps the drawing where it is relative to the rectangle.
        canvas.set_record_rect(QRect(500, 300, 300, 200));
        QCOMPARE(canvas.geometry(), QRect(500, 300, 300, 200));
        QCOMPARE(render(canvas).pixelColor(70, 20), QColor(0, 0, 255));

        // Undo and clear show at once, and a new item after a change shows too.
        canvas.undo();
        QCOMPARE(qAlpha(render(canvas).pixel(70, 20)), 0);
        canvas.set_tool(tkl::TOOL_PEN);
        QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(10, 150));
        QMouseEvent stroke(QEvent::MouseMove, QPointF(200, 150), canvas.mapToGlobal(QPointF(200, 150)),
                           Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&canvas, &stroke);
        QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(200, 150));
        QCOMPARE(render(canvas).pixelColor(100, 150), QColor(0, 0, 255));
        canvas.clear_all();
        QCOMPARE(qAlpha(render(canvas).pixel(100, 150)), 0);
    }

    // Undo and erase mend only the removed item's area of the cached picture:
    // the result must be exactly what painting every remaining item gives,
    // overlaps, highlighters, arrow heads and items not yet cached included.
    void removals_mend_the_picture_exactly()
    {
        AnnotationCanvas canvas(QRect(0, 0, 400, 300), qt_windows());
        const auto draw = [&](const QString &tool, const QList<QPointF> &points, int width = 4) {
            canvas.set_tool(tool);
            canvas.set_line_width(width);
            canvas.set_color(QColor::fromHsv(int(canvas.model().items().size()) * 47 % 360, 200, 220, 200));
            drag(canvas, points);
        };
        for (int i = 0; i < 6; ++i)
            draw(tkl::TOOL_PEN,
                 {QPointF(20 + 40 * i, 40), QPointF(60 + 40 * i, 200), QPointF(300, 100 + 10 * i)});
        draw(tkl::TOOL_HIGHLIGHTER, {QPointF(10, 150), QPointF(390, 160)}, 5);
        draw(tkl::TOOL_ARROW, {QPointF(100, 280), QPointF(300, 250)}, 6);
        draw(tkl::TOOL_ELLIPSE, {QPointF(150, 50), QPointF(250, 120)});
        draw(tkl::TOOL_RECT, {QPointF(30, 30), QPointF(120, 110)}, 3);
        QCOMPARE(render(canvas), render_items(canvas));

        canvas.undo(); // the rectangle
        QCOMPARE(render(canvas), render_items(canvas));
        canvas.set_tool(tkl::TOOL_ERASER);
        drag(canvas, {QPointF(300, 250)}); // the arrow, over the highlighter
        QCOMPARE(int(canvas.model().items().size()), 8);
        canvas.set_tool(tkl::TOOL_SELECT); // no eraser ring in the picture
        QCOMPARE(render(canvas), render_items(canvas));
        canvas.set_tool(tkl::TOOL_ERASER);
        drag(canvas, {QPointF(40, 80)}); // a pen stroke under others
        QCOMPARE(int(canvas.model().items().size()), 7);
        canvas.set_tool(tkl::TOOL_SELECT);
        QCOMPARE(render(canvas), render_items(canvas));
        // The erased stroke comes back under the items drawn after it.
        canvas.undo();
        QCOMPARE(int(canvas.model().items().size()), 8);
        QCOMPARE(render(canvas), render_items(canvas));
        canvas.set_tool(tkl::TOOL_ERASER);
        drag(canvas, {QPointF(40, 80)});
        canvas.set_tool(tkl::TOOL_SELECT);
        QCOMPARE(render(canvas), render_items(canvas));
        // Removals and an addition between two repaints.
        draw(tkl::TOOL_PEN, {QPointF(5, 5), QPointF(395, 295)});
        canvas.undo();
        canvas.undo();
        draw(tkl::TOOL_RECT, {QPointF(200, 200), QPointF(260, 240)});
        QCOMPARE(render(canvas), render_items(canvas));
        canvas.clear_all();
        draw(tkl::TOOL_ELLIPSE, {QPointF(10, 10), QPointF(90, 60)});
        QCOMPARE(render(canvas), render_items(canvas));
        // The ellipse goes, then the clear is taken back.
        canvas.undo();
        canvas.undo();
        QCOMPARE(int(canvas.model().items().size()), 9);
        QCOMPARE(render(canvas), render_items(canvas));
    }

    void the_eraser_ring_is_the_pointer_not_the_picture()
    {
        AnnotationCanvas canvas(QRect(0, 0, 300, 200), qt_windows());
        canvas.set_tool(tkl::TOOL_ERASER);
        // The ring: a translucent disc of radius 12 with a white rim, centred
        // on the pointer's hot spot.
        const QImage ring = canvas.cursor().pixmap().toImage();
        const QPoint hot = canvas.cursor().hotSpot();
        QVERIFY(!ring.isNull());
        QVERIFY(qAlpha(ring.pixel(hot)) > 0 && qAlpha(ring.pixel(hot)) < 255);
        QVERIFY(qRed(ring.pixel(hot + QPoint(12, 0))) > 150 && qAlpha(ring.pixel(hot + QPoint(12, 0))) > 150);
        QCOMPARE(qAlpha(ring.pixel(0, 0)), 0);
        // The canvas, which is recorded, has no ring where the pointer is.
        QCursor::setPos(canvas.mapToGlobal(QPoint(150, 100)));
        const QImage image = render(canvas);
        for (const QPoint at : {QPoint(150, 100), QPoint(162, 100), QPoint(150, 88)})
            QCOMPARE(qAlpha(image.pixel(at)), 0);
    }

    void pass_through_is_the_window_systems()
    {
        // A window system of its own (macOS's) takes the pass-through: the Qt
        // flag is left alone, and each tool change asks once more.
        const auto windows = std::make_shared<tkl::test::FakeOverlayWindowSystem>();
        AnnotationCanvas canvas(QRect(0, 0, 200, 100), windows);
        canvas.set_tool(tkl::TOOL_PEN);
        canvas.set_tool(tkl::TOOL_SELECT);
        QList<bool> asked;
        for (const auto &call : windows->calls_of(QStringLiteral("pass_through"), &canvas))
            asked << call.flag;
        QCOMPARE(asked, (QList<bool>{true, false, true}));
        QVERIFY(!canvas.windowFlags().testFlag(Qt::WindowTransparentForInput));
        QVERIFY(canvas.testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    void toolbar_after_construction()
    {
        AnnotationToolbar toolbar;
        QCOMPARE(toolbar.objectName(), QStringLiteral("AnnotationToolbar"));
        QCOMPARE(toolbar.width(), 96);
        QVERIFY(toolbar.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(toolbar.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(toolbar.group()->exclusive());
        QCOMPARE(toolbar.group()->checkedButton(), toolbar.tool_buttons().value(tkl::TOOL_SELECT));
        QCOMPARE(toolbar.current_color(), QColor("#FF3B30"));
        QVERIFY(
            toolbar.color_button()->styleSheet().startsWith("QPushButton{background:#ff3b30;color:#000000;"));
        QCOMPARE(toolbar.width_combo()->currentText(), QStringLiteral("4"));
        QCOMPARE(toolbar.width_combo()->count(), 4);

        // Rows from top to bottom.
        QStringList texts;
        toolbar.show();
        QList<QWidget *> widgets = toolbar.findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        std::sort(widgets.begin(), widgets.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        for (QWidget *w : widgets) {
            if (auto *button = qobject_cast<QPushButton *>(w))
                texts << button->text();
            else if (auto *label = qobject_cast<QLabel *>(w))
                texts << label->text();
            else if (auto *frame = qobject_cast<QFrame *>(w); frame && frame->frameShape() == QFrame::HLine)
                texts << "—";
        }
        QCOMPARE(texts, (QStringList{"선택", "펜", "형광펜", "화살표", "사각형", "원", "지우개", "—", "색상",
                                     "굵기", "—", "↶ 되돌리기", "전체 지우기"}));
        QCOMPARE(toolbar.height(), toolbar.sizeHint().height());
    }

    void toolbar_signals()
    {
        AnnotationToolbar toolbar;
        QSignalSpy tools(&toolbar, &AnnotationToolbar::tool_selected);
        QSignalSpy widths(&toolbar, &AnnotationToolbar::width_selected);
        QSignalSpy undos(&toolbar, &AnnotationToolbar::undo_requested);
        QSignalSpy clears(&toolbar, &AnnotationToolbar::clear_requested);

        QPushButton *pen = toolbar.tool_buttons().value(tkl::TOOL_PEN);
        pen->click();
        pen->click(); // already checked: emitted again
        QCOMPARE(tools.size(), 2);
        QCOMPARE(tools[1][0].toString(), tkl::TOOL_PEN);
        QVERIFY(pen->isChecked());

        // Checking from code moves the mark without a signal.
        toolbar.tool_buttons().value(tkl::TOOL_ERASER)->setChecked(true);
        QVERIFY(!pen->isChecked());
        QCOMPARE(tools.size(), 2);

        toolbar.width_combo()->setCurrentText("4");
        QCOMPARE(widths.size(), 0);
        toolbar.width_combo()->setCurrentText("10");
        QCOMPARE(widths.size(), 1);
        QCOMPARE(widths[0][0].toInt(), 10);

        for (QPushButton *button : toolbar.findChildren<QPushButton *>()) {
            if (button->text() == "↶ 되돌리기" || button->text() == "전체 지우기")
                button->click();
        }
        QCOMPARE(undos.size(), 1);
        QCOMPARE(clears.size(), 1);
    }

    void toolbar_colour_dialog()
    {
        AnnotationToolbar toolbar;
        QSignalSpy colors(&toolbar, &AnnotationToolbar::color_selected);

        answer_color_dialog(QColor());
        toolbar.color_button()->click();
        QCOMPARE(colors.size(), 0);
        QCOMPARE(toolbar.current_color(), QColor("#FF3B30"));

        answer_color_dialog(QColor("#FF3B30")); // the current colour again still counts
        toolbar.choose_color();
        QCOMPARE(colors.size(), 1);

        answer_color_dialog(QColor(18, 52, 86));
        toolbar.choose_color();
        QCOMPARE(colors.size(), 2);
        QCOMPARE(colors[1][0].value<QColor>(), QColor(18, 52, 86));
        QCOMPARE(toolbar.current_color(), QColor(18, 52, 86));
        QVERIFY(toolbar.color_button()->styleSheet().startsWith("QPushButton{background:#123456;"));
    }

    // The text of the colour button reads on every colour of the dialog's
    // palette (yellow and white included), and every item of the open width
    // list reads on its background: at least 4.5:1 on screen.
    void toolbar_texts_are_legible()
    {
        AnnotationToolbar toolbar;
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        QList<QColor> palette;
        for (int i = 0; i < 48; ++i)
            palette << QColorDialog::standardColor(i);
        for (const QColor &colour : std::as_const(palette)) {
            answer_color_dialog(colour);
            toolbar.choose_color();
            QCOMPARE(toolbar.current_color(), colour);
            const QImage button = toolbar.color_button()->grab().toImage();
            // Inside the rounded border; the background beside the text.
            const double ratio =
                best_contrast(button, button.rect().adjusted(8, 6, -8, -6), QPoint(8, button.height() / 2));
            QVERIFY2(ratio >= 4.5, qPrintable(colour.name() + QStringLiteral(": %1").arg(ratio)));
        }

        QComboBox *combo = toolbar.width_combo();
        combo->showPopup();
        QAbstractItemView *list = combo->view();
        QVERIFY(QTest::qWaitForWindowExposed(list->window()));
        const QImage shown = list->grab().toImage();
        const qreal ratio_of_device = shown.devicePixelRatio();
        for (int row = 0; row < combo->count(); ++row) {
            const QRect item = list->visualRect(list->model()->index(row, 0));
            const QRect pixels(item.topLeft() * ratio_of_device, item.size() * ratio_of_device);
            const double ratio =
                best_contrast(shown, pixels, pixels.topLeft() + QPoint(1, pixels.height() / 2));
            QVERIFY2(ratio >= 4.5, qPrintable(combo->itemText(row) + QStringLiteral(": %1").arg(ratio)));
        }
        combo->hidePopup();
    }

    void toolbar_fits_a_short_screen()
    {
        AnnotationToolbar toolbar;
        const int one_column_height = toolbar.sizeHint().height();
        QCOMPARE(toolbar.columns(), 1);
        toolbar.fit_height(one_column_height);
        QCOMPARE(toolbar.columns(), 1);
        // 1366 x 768 at scale 2: 384 logical pixels, less the margins.
        toolbar.fit_height(372);
        QCOMPARE(toolbar.columns(), 2);
        toolbar.show();
        QVERIFY(toolbar.height() <= 372);
        // Every control is inside the panel, "전체 지우기" included, none covers another.
        QList<QRect> taken;
        for (QWidget *child : toolbar.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (!child->isVisible())
                continue;
            QVERIFY(toolbar.rect().contains(child->geometry()));
            for (const QRect &other : std::as_const(taken))
                QVERIFY(!other.intersects(child->geometry()));
            taken << child->geometry();
        }
        // 7 tools | colour, label and list, divider, undo, clear (the divider
        // between the tools and the rest is hidden).
        QCOMPARE(taken.size(), 13);
        toolbar.fit_height(2000);
        QCOMPARE(toolbar.columns(), 1);
        QCOMPARE(toolbar.width(), 96);
        QCOMPARE(toolbar.sizeHint().height(), one_column_height);
    }

    void popups_go_beside_the_recording_data()
    {
        QTest::addColumn<QRect>("keep_clear");
        QTest::addColumn<QPoint>("anchor");
        QTest::addColumn<QRect>("expected");
        const QSize size(500, 400);
        // Room on the left, by the toolbar.
        QTest::newRow("left") << QRect(800, 200, 900, 700) << QPoint(740, 550) << QRect(288, 350, 500, 400);
        // Toolbar on the right of an area at the left edge.
        QTest::newRow("right") << QRect(0, 100, 1200, 800) << QPoint(1260, 500) << QRect(1212, 300, 500, 400);
        // Wide area: only below it is there room.
        QTest::newRow("below") << QRect(100, 100, 1700, 500) << QPoint(60, 300) << QRect(0, 612, 500, 400);
        // The whole screen: no clear place, the least covered one.
        QTest::newRow("everything") << QRect(0, 0, 1920, 1080) << QPoint(20, 500) << QRect(0, 300, 500, 400);
    }
    void popups_go_beside_the_recording()
    {
        QFETCH(QRect, keep_clear);
        QFETCH(QPoint, anchor);
        QFETCH(QRect, expected);
        const QRect area(0, 0, 1920, 1080);
        const QPoint at = tkl::position_outside(expected.size(), keep_clear, area, anchor);
        QCOMPARE(QRect(at, expected.size()), expected);
        QVERIFY(area.contains(QRect(at, expected.size())));
    }
};

TKL_TEST_MAIN(TestAnnotationWidgets)
#include "test_annotation_widgets.moc"
