// The editor as a user drives it with mouse and keys: marks drawn with the
// mouse are in the saved picture where they were drawn, at any zoom; typed
// text, the tools' shortcuts, undo and redo, save, copy and Esc (asking
// only when something was drawn); and pictures pinned to the screen.
#include "editor/pin_window.h"
#include "editor/screenshot_editor.h"
#include "support/box_answerer.h"
#include "support/test_env.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using tkl::PinWindow;
using tkl::ScreenshotEditor;
using tkl::test::BoxAnswerer;

namespace
{

// coloured_in() counts whatever differs from exactly this grey, so the fill and the value it
// compares with have to change together.
QImage grey(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    return image;
}

// The bounds are strict enough to reject a blend with the background: half pure red over the grey
// is about (191, 64, 64) and fails on the red channel.
bool is_red(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}

// Counts the pixels that are no longer the background grey. Both loops run to bottom() and right()
// inclusive, as QRect's are the last row and column inside it: QRect(310, 0, 290, 400) covers x
// 310 to 599. The box has to lie within the image, since QImage::pixel() has no valid answer
// outside it.
int coloured_in(const QImage &image, const QRect &box)
{
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            count += image.pixel(x, y) != qRgb(128, 128, 128) ? 1 : 0;
    return count;
}

// TOOL_TEXT has no entry, so the text test chooses it with set_tool(). The key presses in the
// shortcut test have to agree with the combinations given here.
const QMap<QString, QString> TOOL_KEYS{
    {tkl::TOOL_SELECT, "Ctrl+Alt+V"}, {tkl::TOOL_PEN, "Ctrl+Alt+P"},  {tkl::TOOL_HIGHLIGHTER, "Ctrl+Alt+H"},
    {tkl::TOOL_ARROW, "Ctrl+Alt+A"},  {tkl::TOOL_RECT, "Ctrl+Alt+R"}, {tkl::TOOL_ELLIPSE, "Ctrl+Alt+O"},
    {tkl::TOOL_ERASER, "Ctrl+Alt+E"},
};

// A drag on the view between two points of the picture.
void drag(ScreenshotEditor &editor, const QPointF &from, const QPointF &to)
{
    // Both ends go through to_view(), so a test gives picture coordinates whatever the zoom.
    // Rounding to whole view pixels costs some precision: at a zoom of 0.4 one step in the view is
    // 2.5 pixels of the picture.
    tkl::EditorView *view = editor.view();
    const QPoint a = view->to_view(from).toPoint();
    const QPoint b = view->to_view(to).toPoint();
    QTest::mousePress(view, Qt::LeftButton, {}, a);
    // A move to the midpoint comes first, so the tool sees a point on the way as well as the end.
    QTest::mouseMove(view, (a + b) / 2);
    QTest::mouseMove(view, b);
    QTest::mouseRelease(view, Qt::LeftButton, {}, b);
}

// Shows an editor for the length of a scope and finishes it on the way out. The rectangle passed
// is in logical pixels, the picture's size divided by the ratio: 800 x 600 at ratio 2 gives 400 x
// 300.
struct OpenEditor {
    explicit OpenEditor(const QImage &picture, qreal ratio = 1)
        : editor(new ScreenshotEditor(picture, ratio, QRect(QPoint(0, 0), picture.size() / ratio), TOOL_KEYS))
    {
        editor->show();
        // Activation and focus are asked for once the window is really on screen, and the tests
        // send their input after that.
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        editor->activateWindow();
        editor->setFocus();
    }
    ~OpenEditor()
    {
        // The editor may be gone by now, for instance after Esc. The QPointer is then null and
        // finish() is not called on a dead object.
        if (editor) {
            editor->finish();
        }
    }
    QPointer<ScreenshotEditor> editor;
};

// What an input method sends for `text`: its last syllable being composed,
// then the whole text committed.
void type_through_input_method(QWidget *input, const QString &text)
{
    // The first event holds composition text alone, which a QLineEdit displays but leaves out of
    // text(). The commit then replaces it, so "요" composed before the five syllables are committed
    // does not appear twice. sendEvent() is synchronous, so the input has the text on return.
    QInputMethodEvent composing(text.right(1), {});
    QApplication::sendEvent(input, &composing);
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(input, &commit);
}

} // namespace

class TestScreenshotEditor : public QObject
{
    Q_OBJECT
private slots:
    void a_rectangle_drawn_with_the_mouse_is_saved_with_enter()
    {
        OpenEditor open(grey(600, 400));
        ScreenshotEditor &editor = *open.editor;
        QCOMPARE(editor.view()->zoom(), 1.0); // fits: its real size
        QCOMPARE(editor.tool(), tkl::TOOL_RECT);
        // A spy records from its construction on, so it is set up before the key that should emit
        // the signal.
        QSignalSpy saved(&editor, &ScreenshotEditor::save_requested);
        drag(editor, {100, 100}, {300, 250});
        QTest::keyClick(&editor, Qt::Key_Return);
        QCOMPARE(saved.size(), 1);
        const QImage out = saved.front().front().value<QImage>();
        QCOMPARE(out.size(), QSize(600, 400));
        // The rectangle spans (100, 100) to (300, 250): the first sample is the middle of its top
        // edge, the next the middle of its right edge, and (200, 175) is inside, which stays grey
        // because the shape is an outline.
        QVERIFY(is_red(out.pixel(200, 100)));
        QVERIFY(is_red(out.pixel(300, 175)));
        QCOMPARE(out.pixel(200, 175), qRgb(128, 128, 128));
        // The box begins ten pixels beyond the right edge at x 300, which leaves room for the
        // width of the stroke.
        QCOMPARE(coloured_in(out, QRect(310, 0, 290, 400)), 0);
        // Ctrl+S asks the same.
        QTest::keyClick(&editor, Qt::Key_S, Qt::ControlModifier);
        // The second emission also shows that a save request leaves the editor open and working.
        QCOMPARE(saved.size(), 2);
    }

    // A picture larger than the screen opens zoomed to fit; marks drawn at
    // that zoom land at the picture's own pixels; 1:1 shows it at its size.
    void a_large_picture_fits_and_marks_keep_their_place()
    {
        OpenEditor open(grey(3840, 2160));
        ScreenshotEditor &editor = *open.editor;
        QVERIFY(editor.view()->zoom() < 0.6);
        QVERIFY(editor.view()->width() <= editor.width());
        drag(editor, {1000, 1000}, {2000, 1500});
        QImage out = editor.result();
        // Within a few pixels of where they were asked, at a zoom under one half.
        QVERIFY(coloured_in(out, QRect(1490, 990, 20, 20)) > 0);
        // The boxes are centred on the middles of two edges: (1500, 1000) on the top and (2000,
        // 1250) on the right. Ten pixels each way absorb the rounding in drag().
        QVERIFY(coloured_in(out, QRect(1990, 1240, 20, 20)) > 0);
        QCOMPARE(coloured_in(out, QRect(1100, 1100, 800, 300)), 0);
        QTest::keyClick(&editor, Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(editor.view()->zoom(), 1.0);
        QCOMPARE(editor.view()->size(), QSize(3840, 2160));
        // Fitting again after 1:1 has to give a reduced zoom as at opening, not keep the real
        // size.
        QTest::keyClick(&editor, Qt::Key_0, Qt::ControlModifier);
        QVERIFY(editor.view()->zoom() < 0.6);
    }

    void tool_shortcuts_undo_and_redo()
    {
        OpenEditor open(grey(400, 300));
        ScreenshotEditor &editor = *open.editor;
        QTest::keyClick(&editor, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(editor.tool(), tkl::TOOL_ARROW);
        QVERIFY(editor.tool_button(tkl::TOOL_ARROW)->isChecked());
        drag(editor, {20, 150}, {380, 150});
        QTest::keyClick(&editor, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(editor.tool(), tkl::TOOL_PEN);
        drag(editor, {20, 50}, {380, 50});
        // Kept to compare with the picture after undo and redo, which has to match pixel for pixel
        // and not just in the number of items.
        const QImage both = editor.result();
        QCOMPARE(editor.document().model().items().size(), size_t(2));
        QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor.document().model().items().size(), size_t(1));
        // Undo takes the newest mark first: the pen line at y 50 goes and the arrow at y 150
        // stays.
        QCOMPARE(coloured_in(editor.result(), QRect(0, 40, 400, 20)), 0);
        QVERIFY(coloured_in(editor.result(), QRect(0, 140, 400, 20)) > 0);
        QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(editor.result(), both);
        QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(coloured_in(editor.result(), editor.result().rect()), 0);
        // Two marks were undone, and one redo brings back one of them.
        QTest::keyClick(&editor, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(editor.document().model().items().size(), size_t(1));
    }

    void typed_korean_text_is_put_on_the_picture()
    {
        OpenEditor open(grey(500, 300));
        ScreenshotEditor &editor = *open.editor;
        editor.set_tool(tkl::TOOL_TEXT);
        QSignalSpy saved(&editor, &ScreenshotEditor::save_requested);
        QTest::mouseClick(editor.view(), Qt::LeftButton, {}, editor.view()->to_view({40, 100}).toPoint());
        // The click opens a line edit inside the view. text_input() gives it while typing is under
        // way and null otherwise.
        QLineEdit *input = editor.view()->text_input();
        QVERIFY(input != nullptr);
        // Hangul comes through the input method: composed, then committed.
        type_through_input_method(input, QStringLiteral("안녕하세요"));
        QCOMPARE(input->text(), QStringLiteral("안녕하세요"));
        // Enter ends the typing; it does not save.
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(saved.size(), 0);
        QVERIFY(editor.view()->text_input() == nullptr);
        QCOMPARE(editor.document().model().items().back().text, QStringLiteral("안녕하세요"));
        const QImage out = editor.result();
        // The text begins at the clicked point, (40, 100), and runs right and down from there. The
        // check on the area above stops at row 94, a few rows short of the click.
        QVERIFY(coloured_in(out, QRect(40, 100, 200, 40)) > 150);
        QCOMPARE(coloured_in(out, QRect(0, 0, 500, 95)), 0);
        // Esc while typing drops the text and keeps the editor.
        QSignalSpy discarded(&editor, &ScreenshotEditor::discarded);
        QTest::mouseClick(editor.view(), Qt::LeftButton, {}, editor.view()->to_view({40, 200}).toPoint());
        type_through_input_method(editor.view()->text_input(), QStringLiteral("버림"));
        QTest::keyClick(editor.view()->text_input(), Qt::Key_Escape);
        QCOMPARE(discarded.size(), 0);
        // The one item is the text committed earlier; the abandoned one has left nothing in the
        // model.
        QCOMPARE(editor.document().model().items().size(), size_t(1));
    }

    void ctrl_c_asks_for_a_copy()
    {
        OpenEditor open(grey(200, 100));
        ScreenshotEditor &editor = *open.editor;
        QSignalSpy copied(&editor, &ScreenshotEditor::copy_requested);
        drag(editor, {10, 10}, {100, 80});
        QTest::keyClick(&editor, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(copied.size(), 1);
        // The copy leaves the editor open with its mark, so result() can be rendered again and
        // compared with what was sent.
        QCOMPARE(copied.front().front().value<QImage>(), editor.result());
    }

    void esc_discards_and_asks_only_after_marks()
    {
        {
            // The inner scope finishes this editor before the next one opens. Without marks, Esc
            // has to emit the signal at once, with no box for the answerer to see.
            OpenEditor open(grey(200, 100));
            QSignalSpy discarded(open.editor.data(), &ScreenshotEditor::discarded);
            BoxAnswerer answerer;
            QTest::keyClick(open.editor, Qt::Key_Escape);
            QCOMPARE(discarded.size(), 1);
            QVERIFY(answerer.seen.empty());
        }
        OpenEditor open(grey(200, 100));
        ScreenshotEditor &editor = *open.editor;
        drag(editor, {10, 10}, {100, 80});
        QSignalSpy discarded(&editor, &ScreenshotEditor::discarded);
        {
            // The answerer has to be in place before Esc is pressed: the checks right after
            // keyClick() count on the box having been answered by then. Its scope ends before the
            // second answerer is made, so the two never compete for a box.
            BoxAnswerer keep(QStringLiteral("계속 편집"));
            QTest::keyClick(&editor, Qt::Key_Escape);
            QCOMPARE(keep.seen.size(), size_t(1));
            QCOMPARE(keep.last().text, QStringLiteral("그린 내용을 버리고 캡처를 저장하지 않을까요?"));
            // Cancel is the default, so pressing Enter on the box keeps the drawing.
            QCOMPARE(keep.default_buttons.front(), QMessageBox::Cancel);
        }
        QCOMPARE(discarded.size(), 0);
        QVERIFY(editor.isVisible());
        BoxAnswerer drop(QStringLiteral("버리기"));
        QTest::keyClick(&editor, Qt::Key_Escape);
        QCOMPARE(drop.seen.size(), size_t(1));
        QCOMPARE(discarded.size(), 1);
    }

    // At device pixel ratio 2 the picture's pixels are the screen's: 1:1
    // is half the picture's size in the window's coordinates.
    void real_size_at_ratio_two_is_half_in_logical_pixels()
    {
        OpenEditor open(grey(800, 600), 2);
        ScreenshotEditor &editor = *open.editor;
        QCOMPARE(editor.picture_ratio(), 2.0);
        const qreal screen_ratio = editor.view()->devicePixelRatioF();
        QCOMPARE(editor.view()->zoom(), 1.0);
        // The expected size is divided by the ratio of the screen the view is on, not the
        // picture's: 800 x 600 on a screen at ratio 1, 400 x 300 at ratio 2. Zoom is 1.0 in both
        // cases.
        QCOMPARE(editor.view()->size(), QSize(qRound(800 / screen_ratio), qRound(600 / screen_ratio)));
    }

    void pins_open_move_zoom_copy_and_close()
    {
        QImage picture = grey(120, 80);
        // One red pixel sets this picture apart from plain grey when the clipboard is compared
        // below.
        picture.setPixel(5, 5, qRgb(255, 0, 0));
        // Plain pointers with no delete in the test: a pin goes away by itself once closed, as the
        // checks at the end show.
        auto *first = new PinWindow(picture, 1, QPoint(100, 100));
        auto *second = new PinWindow(grey(60, 40), 1, QPoint(400, 300));
        first->show();
        second->show();
        QVERIFY(QTest::qWaitForWindowExposed(first));
        QVERIFY(QTest::qWaitForWindowExposed(second));
        QCOMPARE(PinWindow::open_pins(), (QList<PinWindow *>{first, second}));
        QVERIFY(first->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(first->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(first->size(), QSize(122, 82)); // the picture and a one-pixel border
        // Dragged by 50, 30.
        const QPoint start = first->pos();
        QTest::mousePress(first, Qt::LeftButton, {}, QPoint(20, 20));
        // Built by hand to carry the left button as held down along with a global position. From
        // (20, 20) to (70, 50) is the 50, 30 expected below.
        QMouseEvent move(QEvent::MouseMove, QPointF(70, 50), first->mapToGlobal(QPointF(70, 50)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(first, &move);
        QTest::mouseRelease(first, Qt::LeftButton, {}, QPoint(70, 50));
        // The window system may apply a move late, so the position is polled rather than read
        // once.
        QTRY_COMPARE(first->pos(), start + QPoint(50, 30));
        // The wheel zooms in.
        QWheelEvent wheel(QPointF(10, 10), first->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, 120),
                          Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(first, &wheel);
        // An angle delta of 120 is one notch of a common wheel. 122 is the width before zooming,
        // border included.
        QVERIFY(first->width() > 122);
        // Ctrl+C copies the picture.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(first, Qt::Key_C, Qt::ControlModifier);
        // The pin is still zoomed in here, so equality shows that the copy is the original picture
        // and not its enlarged view. Both sides are brought to one format, as the clipboard may
        // hand back another.
        QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
                 picture.convertToFormat(QImage::Format_RGB32));
        // Esc closes that pin alone.
        const QPointer<PinWindow> closed = first;
        QTest::keyClick(first, Qt::Key_Escape);
        // Deletion may wait for the event loop, hence the polling. From here on `first` may
        // dangle; the QPointer taken before the key press is what can still be asked.
        QTRY_VERIFY(closed.isNull());
        QCOMPARE(PinWindow::open_pins(), QList<PinWindow *>{second});
        second->close();
        QTRY_VERIFY(PinWindow::open_pins().isEmpty());
    }
};

TKL_TEST_MAIN(TestScreenshotEditor)
#include "test_screenshot_editor.moc"
