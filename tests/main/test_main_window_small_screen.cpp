// The main window on a common laptop screen (1366 x 768) under a window
// manager: it opens within the screen, and every control can be reached.
#include "main/main_window.h"
#include "main/recent_panel.h"
#include "main/toggle_strip.h"
#include "main/widget_kit.h"
#include "support/test_env.h"
#include "support/test_platform.h"
#include "support/x_clients.h"

#include <QLabel>
#include <QScreen>
#include <QScrollArea>

using namespace tkl;

class TestMainWindowSmallScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(tkl::test::window_manager_running()); }

    void the_window_fits_and_every_control_can_be_scrolled_to()
    {
        MainWindow window(tkl::test::platform_bundle());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect screen = window.screen()->availableGeometry();
        QCOMPARE(screen.size(), QSize(1366, 768));
        // The frame, decorations included, lies on the screen.
        QTRY_VERIFY2(screen.contains(window.frameGeometry()),
                     qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                    .arg(window.frameGeometry().x())
                                    .arg(window.frameGeometry().y())
                                    .arg(window.frameGeometry().width())
                                    .arg(window.frameGeometry().height())));

        auto *scroll = window.findChild<QScrollArea *>(QStringLiteral("RootScroll"));
        QVERIFY(scroll);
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
        controls << window.findChild<RecentPanel *>();
        for (QLabel *label : window.findChildren<QLabel *>())
            if (label->text() == QStringLiteral("● 준비 완료"))
                controls << label; // the status line, at the bottom of the sidebar
        QVERIFY(controls.size() >= 6 + 6 + 2 + 3 + 2);

        const QRect viewport(scroll->viewport()->mapToGlobal(QPoint()), scroll->viewport()->size());
        QVERIFY(screen.contains(viewport));
        for (QWidget *control : controls) {
            scroll->ensureWidgetVisible(control, 0, 0);
            QApplication::processEvents();
            const QRect at(control->mapToGlobal(QPoint()), control->size());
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
