// The overlay's keep-in-front pass and what the user opens over it, under a
// real window manager: popups and dialogs stay on top until they close, and
// a recording that ends while the right-click menu is open ends the menu.
#include "annotations/annotation_canvas.h"
#include "annotations/annotation_toolbar.h"
#include "overlays/recording_border_overlay.h"
#include "overlays/recording_control.h"
#include "overlays/shown_overlay.h"
#include "support/test_env.h"
#include "support/x_clients.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>

using tkl::RecordingBorderOverlay;

namespace
{

const QRect TARGET(500, 300, 640, 400);

// The position of `window`'s top-level frame (the child of the root that holds
// it) in the root's stacking order, bottom first; -1 when it is not mapped.
int stacking_position(WId window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return -1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto current = static_cast<xcb_window_t>(window);
    int position = -1;
    for (int depth = 0; depth < 16; ++depth) {
        auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr);
        if (!tree)
            break;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent != root) {
            current = parent;
            continue;
        }
        auto *top = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        if (top) {
            const xcb_window_t *children = xcb_query_tree_children(top);
            for (int i = 0; i < xcb_query_tree_children_length(top); ++i)
                if (children[i] == current)
                    position = i;
            std::free(top);
        }
        break;
    }
    xcb_disconnect(c);
    return position;
}

// Whether `opened` is stacked above every window of the overlay.
// Above the toolbar and the control bar, and above the canvas unless the
// canvas lets the mouse through (it is then outside the window manager's
// stack, and the popup lies beside it, not under it).
bool above_overlay(QWidget *opened, RecordingBorderOverlay &overlay)
{
    const int position = stacking_position(opened->winId());
    for (QWidget *own :
         {static_cast<QWidget *>(overlay.toolbar()), static_cast<QWidget *>(overlay.control())})
        if (position <= stacking_position(own->winId()))
            return false;
    if (overlay.drawing() && position <= stacking_position(overlay.canvas()->winId()))
        return false;
    if (!overlay.drawing() && opened->frameGeometry().intersects(overlay.rect()))
        return false;
    return position >= 0;
}

// Lets the overlay's keep-in-front timer run a few times.
void let_overlay_keep_itself_in_front()
{
    QTest::qWait(4 * RecordingBorderOverlay::KEEP_ALIVE_INTERVAL_MS);
}

} // namespace

class TestOverlayStackingX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(tkl::test::window_manager_running()); }

    void the_width_list_stays_above_the_toolbar_and_sets_the_width()
    {
        RecordingBorderOverlay overlay(TARGET, std::nullopt, std::make_unique<tkl::NullWindowSource>());
        QVERIFY(tkl::test::show_overlay(overlay));
        QVERIFY(QTest::qWaitForWindowExposed(overlay.toolbar()));
        QSignalSpy widths(overlay.toolbar(), &tkl::AnnotationToolbar::width_selected);

        QComboBox *combo = overlay.toolbar()->width_combo();
        QTest::mouseClick(combo, Qt::LeftButton);
        QWidget *list = combo->view()->window();
        QTRY_VERIFY(list->isVisible());
        let_overlay_keep_itself_in_front();
        QVERIFY(list->isVisible());
        QVERIFY2(above_overlay(list, overlay), "the width list is beneath the overlay");

        // Picking a width in the open list takes effect.
        const int index = combo->findText(QStringLiteral("10"));
        QVERIFY(index >= 0);
        combo->view()->setCurrentIndex(combo->model()->index(index, 0));
        QTest::keyClick(combo->view(), Qt::Key_Return);
        QTRY_VERIFY(!list->isVisible());
        QTRY_COMPARE(widths.size(), 1);
        QCOMPARE(widths.at(0).at(0).toInt(), 10);
        QCOMPARE(overlay.canvas()->model().line_width(), 10);
        overlay.close();
    }

    void the_colour_dialog_stays_above_the_overlay_and_sets_the_colour()
    {
        RecordingBorderOverlay overlay(TARGET, std::nullopt, std::make_unique<tkl::NullWindowSource>());
        QVERIFY(tkl::test::show_overlay(overlay));
        QVERIFY(QTest::qWaitForWindowExposed(overlay.toolbar()));
        QSignalSpy colours(overlay.toolbar(), &tkl::AnnotationToolbar::color_selected);

        bool was_above = false;
        QString title;
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(qobject_cast<QColorDialog *>(QApplication::activeModalWidget()));
            auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            title = dialog->windowTitle();
            let_overlay_keep_itself_in_front();
            was_above = above_overlay(dialog, overlay);
            dialog->setCurrentColor(QColor(QStringLiteral("#2060C0")));
            dialog->accept();
        });
        overlay.toolbar()->color_button()->click();
        QCOMPARE(title, QStringLiteral("펜 색상 선택"));
        QVERIFY2(was_above, "the colour dialog is beneath the overlay");
        QCOMPARE(colours.size(), 1);
        QCOMPARE(colours.at(0).at(0).value<QColor>(), QColor(QStringLiteral("#2060C0")));
        QCOMPARE(overlay.canvas()->model().color(), QColor(QStringLiteral("#2060C0")));
        overlay.close();
    }

    void a_recording_ended_while_the_menu_is_open_ends_the_menu()
    {
        auto *overlay =
            new RecordingBorderOverlay(TARGET, std::nullopt, std::make_unique<tkl::NullWindowSource>());
        QVERIFY(tkl::test::show_overlay(*overlay));
        QVERIFY(QTest::qWaitForWindowExposed(overlay->toolbar()));
        QSignalSpy stops(overlay, &RecordingBorderOverlay::stop_requested);
        const QPointer<RecordingBorderOverlay> alive(overlay);

        bool menu_was_open = false;
        // What the main window does when a stop shortcut fires meanwhile.
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
            menu_was_open = true;
            overlay->close();
            overlay->deleteLater();
        });
        overlay->show_context_menu(QPoint(700, 500));
        QVERIFY(menu_was_open);
        QTRY_VERIFY(!alive);
        QVERIFY(!QApplication::activePopupWidget());
        QCOMPARE(stops.size(), 0);
    }
};

TKL_TEST_MAIN_X11(TestOverlayStackingX11, (tkl::test::XDisplayOptions{1920, 1080, false, true, true}))
#include "test_overlay_stacking_x11.moc"
