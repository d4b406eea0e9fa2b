// The main window on a common laptop screen (1366 x 768) under a window
// manager: it opens within the screen, the status line is in view, nothing
// overlaps or scrolls sideways, and every control can be reached.
#include "main/main_window.h"
#include "main/recent_panel.h"
#include "main/toggle_strip.h"
#include "main/widget_kit.h"
#include "support/test_env.h"
#include "support/test_platform.h"
#include "support/x_clients.h"

#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

using namespace tkl;

class TestMainWindowSmallScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(tkl::test::window_manager_running()); }

    // Run at Qt's scale 1 and 2 (the same program, QT_SCALE_FACTOR set by
    // the second run): at 2 the screen is 683 x 384 of Qt's pixels.
    void the_window_fits_and_every_control_can_be_scrolled_to()
    {
        // Three saved files fill the recent-files panel.
        const QString folder = QDir::homePath() + QStringLiteral("/Videos/TarnwickLabQK");
        QVERIFY(QDir().mkpath(folder));
        for (int i = 1; i <= 3; ++i) {
            QImage picture(640, 360, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            QVERIFY(picture.save(folder + QStringLiteral("/TarnwickLabQK_20260101_12000%1.png").arg(i)));
        }
        MainWindow window(tkl::test::platform_bundle());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect screen = window.screen()->availableGeometry();
        QCOMPARE(screen.size() * window.devicePixelRatio(), QSize(1366, 768));
        // The frame, decorations included, lies on the screen (at scale 2 the
        // decorations' odd device pixels round up to one of Qt's).
        const int rounding = window.devicePixelRatio() > 1 ? 1 : 0;
        QTRY_VERIFY2(screen.adjusted(0, 0, rounding, rounding).contains(window.frameGeometry()),
                     qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                    .arg(window.frameGeometry().x())
                                    .arg(window.frameGeometry().y())
                                    .arg(window.frameGeometry().width())
                                    .arg(window.frameGeometry().height())));
        QTest::qWait(300); // the layout settles for the window's size
        const auto on_screen = [](const QWidget *widget) {
            return QRect(widget->mapToGlobal(QPoint()), widget->size());
        };
        const QRect inside = on_screen(window.centralWidget());

        // The status line is in view as it is, without scrolling.
        const QLabel *status = window.view().status;
        QVERIFY(inside.contains(on_screen(status)));

        // Nothing scrolls sideways: the cards stand in fewer columns instead.
        const QList<QScrollArea *> scrolls = window.findChildren<QScrollArea *>();
        QVERIFY(!scrolls.isEmpty());
        for (QScrollArea *scroll : scrolls)
            QVERIFY2(!scroll->horizontalScrollBar()->isVisible(), qPrintable(scroll->objectName()));

        // The recent files' rows, whole and apart.
        const QList<RecentRow *> rows = window.findChild<RecentPanel *>()->rows();
        QCOMPARE(rows.size(), 3);
        for (int i = 1; i < rows.size(); ++i)
            QVERIFY(on_screen(rows[i]).top() >= on_screen(rows[i - 1]).bottom());

        QList<QWidget *> controls;
        for (QWidget *widget : window.findChildren<NavButton *>())
            controls << widget;
        for (QWidget *widget : window.findChildren<ActionCard *>())
            controls << widget;
        for (QWidget *widget : window.findChildren<IconButton *>())
            if (widget->isVisibleTo(&window))
                controls << widget;
        for (QWidget *widget : window.findChildren<ToggleItem *>())
            controls << widget;
        for (QWidget *widget : rows)
            controls << widget;
        QVERIFY(controls.size() >= 6 + 6 + 2 + 3 + 3);
        for (QWidget *control : controls) {
            // Each control is brought into view by the scroll area it is in.
            QScrollArea *scroll = nullptr;
            for (QScrollArea *candidate : scrolls)
                if (candidate->widget()->isAncestorOf(control))
                    scroll = candidate;
            QVERIFY2(scroll, qPrintable(control->metaObject()->className()));
            scroll->ensureWidgetVisible(control, 0, 0);
            QApplication::processEvents();
            const QRect viewport = on_screen(scroll->viewport());
            QVERIFY(screen.adjusted(0, 0, rounding, rounding).contains(viewport));
            const QRect at = on_screen(control);
            const QRect visible = at.intersected(viewport);
            // Wholly in view, or as much of it as the view can show.
            QVERIFY2(visible.width() == std::min(at.width(), viewport.width()) &&
                         visible.height() == std::min(at.height(), viewport.height()),
                     qPrintable(control->metaObject()->className()));
        }
    }
};

TKL_TEST_MAIN_X11(TestMainWindowSmallScreen, (tkl::test::XDisplayOptions{1366, 768, false, false, true}))
#include "test_main_window_small_screen.moc"
