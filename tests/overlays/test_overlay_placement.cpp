#include "overlays/overlay_placement.h"
#include "support/test_env.h"

#include <QRegion>

namespace
{

const QSize TOOLBAR(96, 500);
const QSize CONTROL(90, 180);

} // namespace

class TestOverlayPlacement : public QObject
{
    Q_OBJECT

private slots:
    void edges_lie_outside_and_close_the_corners()
    {
        const QRect r(100, 50, 200, 80); // right 299, bottom 129
        const auto edges = tkl::border_edge_rects(r);
        QCOMPARE(edges[0], QRect(96, 46, 208, 4));
        QCOMPARE(edges[1], QRect(96, 130, 208, 4));
        QCOMPARE(edges[2], QRect(96, 50, 4, 80));
        QCOMPARE(edges[3], QRect(300, 50, 4, 80));
        QRegion frame;
        for (const QRect &edge : edges) {
            QVERIFY(!edge.intersects(r));
            frame += edge;
        }
        // The ring around r, 4 px wide, is covered whole and once.
        QCOMPARE(frame, QRegion(r.adjusted(-4, -4, 4, 4)) - QRegion(r));
        int area = 0;
        for (const QRect &edge : edges)
            area += edge.width() * edge.height();
        QCOMPARE(area, 208 * 88 - 200 * 80);
    }

    void placement_data()
    {
        QTest::addColumn<QRect>("r");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("toolbar");
        QTest::addColumn<QPoint>("control");
        const QRect screen(0, 0, 1920, 1080); // right 1919, bottom 1079
        // Toolbar 12 columns left of r, control bar at right + 12; centred, at least 8 below the top.
        QTest::newRow("room on both sides")
            << QRect(400, 200, 800, 600) << screen << QPoint(292, 250) << QPoint(1211, 410);
        // Toolbar on the right; the control bar wants the same place and goes below it.
        QTest::newRow("touching the left edge")
            << QRect(0, 200, 800, 600) << screen << QPoint(811, 250) << QPoint(811, 759);
        // No room below the toolbar: the control bar goes above it.
        QTest::newRow("left edge, low")
            << QRect(0, 500, 800, 560) << screen << QPoint(811, 530) << QPoint(811, 340);
        // Above it, but never above the available area's top + 6.
        QTest::newRow("left edge, short screen")
            << QRect(0, 100, 800, 560) << QRect(0, 0, 1920, 700) << QPoint(811, 130) << QPoint(811, 6);
        QTest::newRow("touching the right edge")
            << QRect(1000, 200, 920, 600) << screen << QPoint(892, 250) << QPoint(898, 759);
        QTest::newRow("filling the screen") << screen << screen << QPoint(6, 290) << QPoint(1823, 450);
        // At most Th + 17 tall: 8 px below the top.
        QTest::newRow("Th + 17 tall")
            << QRect(400, 200, 800, 517) << screen << QPoint(292, 208) << QPoint(1211, 368);
        QTest::newRow("Th + 18 tall")
            << QRect(400, 200, 800, 518) << screen << QPoint(292, 209) << QPoint(1211, 369);
        QTest::newRow("short") << QRect(400, 300, 800, 100) << screen << QPoint(292, 308)
                               << QPoint(1211, 308);
        // Clamped into the available area at the bottom.
        QTest::newRow("near the bottom")
            << QRect(400, 900, 800, 170) << screen << QPoint(292, 573) << QPoint(1211, 893);
        // A second monitor to the right, with a menu bar of 25 px.
        QTest::newRow("second monitor") << QRect(2100, 100, 1000, 300) << QRect(1920, 25, 1920, 1055)
                                        << QPoint(1992, 108) << QPoint(3111, 160);
    }
    void placement()
    {
        QFETCH(QRect, r);
        QFETCH(QRect, available);
        QFETCH(QPoint, toolbar);
        QFETCH(QPoint, control);
        const tkl::OverlayPlacement placement =
            tkl::compute_overlay_placement(r, available, TOOLBAR, CONTROL);
        QCOMPARE(placement.toolbar, toolbar);
        QCOMPARE(placement.control, control);
        QCOMPARE(placement.edges, tkl::border_edge_rects(r));
    }
};

TKL_TEST_MAIN(TestOverlayPlacement)
#include "test_overlay_placement.moc"
