/*
 * Builds the real main window, or a single card or toggle, sends it mouse and key events and
 * compares the outcome with the texts, sizes and colours a user would see. Settings travel through
 * the JSON file at app_paths().CONFIG_PATH: a window starts from it, a toggle click rewrites it,
 * and the helpers below read or replace it without going through the window. Dialogs are read
 * through a BoxAnswerer, which has to exist before the step that opens the box. Results that come
 * through the window system or a timer are polled with the QTRY macros, the rest are compared at
 * once.
 */
#include "config/paths.h"
#include "main/main_window.h"
#include "main/recent_panel.h"
#include "main/toggle_strip.h"
#include "main/widget_kit.h"
#include "support/box_answerer.h"
#include "support/strings.h"
#include "support/test_env.h"
#include "support/test_platform.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPalette>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>

#include <cmath>
#include <functional>

using namespace tkl;
using tkl::test::BoxAnswerer;
using tkl::test::u8;

namespace
{

// A file that can't be opened and one that isn't JSON both give an empty object, so a flag read
// from it with toBool() comes out false instead of raising an error.
QJsonObject settings_file()
{
    QFile file(app_paths().CONFIG_PATH);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// QVERIFY returns from this helper alone: a failed write marks the test as failed, but the calling
// test runs on. The folder must exist already, as QFile::open makes none. The data is on disk when
// the function returns, because the QFile closes as it goes out of scope.
void write_settings_file(const QJsonObject &root)
{
    QFile file(app_paths().CONFIG_PATH);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(QJsonDocument(root).toJson()) > 0);
}

// Visibility is not looked at: labels and buttons at any depth count even while hidden. The layout
// test needs this, since it never shows its window. Empty labels are skipped, empty button texts
// are not.
QStringList visible_texts(const QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    for (const QAbstractButton *button : root->findChildren<QAbstractButton *>())
        texts << button->text();
    return texts;
}

// The titles of the ActionCards, row by row, left to right.
QStringList card_titles(const QWidget *root)
{
    // findChildren follows the object tree, not the places on screen, hence the sort.
    QList<ActionCard *> cards = root->findChildren<ActionCard *>();
    std::sort(cards.begin(), cards.end(), [](ActionCard *a, ActionCard *b) {
        // Cards may sit in different parents, so their corners are compared in window coordinates.
        const QPoint pa = a->mapTo(a->window(), QPoint()), pb = b->mapTo(b->window(), QPoint());
        // Rows are told apart by exact y. Corners (400,300), (10,500) and (10,300) sort to
        // (10,300), (400,300), (10,500); a card one pixel lower than its neighbours would count as
        // a later row.
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    QStringList titles;
    // The title is taken to be the second QLabel in the card. Adding a label before it in
    // ActionCard, or swapping the two, changes what this returns.
    for (ActionCard *card : cards)
        titles << card->findChildren<QLabel *>().at(1)->text();
    return titles;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and no init or cleanup slot
// resets the settings between them. A test that leaves settings behind therefore affects the ones
// after it; keep that in mind when adding or moving a slot.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    // Runs first, before any settings file exists.
    void unwritable_settings_folder_leaves_defaults_in_memory()
    {
        QFile blocker(app_paths().USER_DIR); // a file where the folder must go
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Made before the window because the box already opens inside the MainWindow constructor.
        BoxAnswerer answerer;
        {
            // The inner scope destroys the window before the blocking file is removed.
            MainWindow window(tkl::test::platform_bundle());
            QCOMPARE(answerer.last().title, u8("설정 파일 오류"));
            QVERIFY2(
                answerer.last().text.startsWith(u8("설정 폴더를 만들 수 없습니다: ") + app_paths().USER_DIR),
                qPrintable(answerer.last().text));
            // The system's reason on the next line.
            QVERIFY2(answerer.last().text.section(QLatin1Char('\n'), 1, 1).trimmed().size() > 3,
                     qPrintable(answerer.last().text));
            // The failure costs only the file: the window is still built, with the same values a
            // fresh installation would have.
            QCOMPARE(window.view().settings, Settings::defaults(SettingsLocation::of(app_paths())));
            QVERIFY(window.view().status != nullptr);
        }
        // Without this the settings folder could not be made for the later tests either.
        QVERIFY(QFile::remove(app_paths().USER_DIR));
    }

    void layout_texts_and_order()
    {
        MainWindow window(tkl::test::platform_bundle());
        const QStringList texts = visible_texts(&window);
        const char *expected[] = {"TarnwickLab",
                                  "QK",
                                  "화면 캡처 · 녹화 프로그램",
                                  "v1.4.2",
                                  " 홈",
                                  " 최근 파일",
                                  " 단축키",
                                  " 설정",
                                  " 도움말",
                                  " 정보",
                                  "● 준비 완료",
                                  "안녕하세요! 👋",
                                  "오늘도 탄윅랩과 함께 편리하게 작업하세요.",
                                  " 저장 폴더 열기",
                                  " 환경설정",
                                  "캡처",
                                  "녹화",
                                  "선택한 영역을 캡처합니다",
                                  "모든 화면을 캡처합니다",
                                  "특정 창을 캡처합니다",
                                  "선택한 영역을 녹화합니다",
                                  "모든 화면을 녹화합니다",
                                  "특정 창을 녹화합니다",
                                  "시스템 소리",
                                  "마이크",
                                  "마우스 표시",
                                  "● REC 00:00",
                                  " 녹화 종료",
                                  "최근 파일",
                                  "더 보기 ›"};
        // This only asks that each text is present, so extra texts pass and order is not checked
        // here. The leading spaces of the button texts are part of the comparison.
        for (const char *text : expected)
            QVERIFY2(texts.contains(u8(text)), text);
        // The order on screen is checked for the cards alone, from their positions.
        QCOMPARE(card_titles(&window), (QStringList{u8("영역 캡처"), u8("전체 화면 캡처"), u8("창 캡처"),
                                                    u8("영역 녹화"), u8("전체 화면 녹화"), u8("창 녹화")}));

        QCOMPARE(window.windowTitle(), QStringLiteral("TarnwickLabQK"));
        const MainWindowView view = window.view();
        QCOMPARE(view.status->text(), u8("● 준비 완료"));
        // isHidden() asks whether the widget itself was hidden. isVisible() would prove nothing
        // here, being false for every child of a window that was never shown.
        QVERIFY(view.record_controls->isHidden());
        QVERIFY(!view.stop_btn->isEnabled());
        const QList<NavButton *> nav = window.findChildren<NavButton *>();
        QCOMPARE(nav.size(), 6);
        // Exactly one button may be active, so both a missing and a second highlight fail.
        for (const NavButton *button : nav)
            QCOMPARE(button->active, button->text() == u8(" 홈"));
        // Toggles start from the settings and explain themselves.
        QVERIFY(!view.toggle_strip->system_audio->isChecked());
        QVERIFY(!view.toggle_strip->microphone->isChecked());
        QVERIFY(view.toggle_strip->mouse->isChecked());
        QCOMPARE(view.toggle_strip->mouse->toolTip(), u8("녹화 영상에 마우스 포인터를 포함합니다."));
    }

    void sidebar_keeps_its_width_and_window_its_minimum()
    {
        MainWindow window(tkl::test::platform_bundle());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(1480, 980));
        QCOMPARE(window.minimumSize(), QSize(1240, 820));
        auto *sidebar = window.findChild<QWidget *>(QStringLiteral("Sidebar"));
        auto *content = window.findChild<QWidget *>(QStringLiteral("ContentPage"));
        QVERIFY(sidebar && content);
        // 800 x 600 lies below the minimum and must end as 1240 x 820, where the content gets 1240
        // - 365 = 875 px. At 2400 px it gets 2035: the content takes up the whole change in width.
        for (const QSize size : {QSize(1480, 980), QSize(800, 600), QSize(1240, 820), QSize(2400, 1500)}) {
            window.resize(size);
            // A shown window gets its new size from the window system, possibly later than
            // resize() returns, so the sizes are polled.
            QTRY_COMPARE(window.size(), size.expandedTo(QSize(1240, 820)));
            QTRY_COMPARE(sidebar->width(), 365);
            QTRY_COMPARE(content->width(), window.width() - 365);
        }
    }

    void unchecked_toggles_have_a_ring_that_reads_on_white()
    {
        // WCAG asks 3:1 of a control's outline against its background.
        const auto luminance = [](QColor c) {
            // Undoes the sRGB curve for one 0 to 255 channel. The weights below add up to 1, so
            // white has luminance 1 and black 0.
            const auto channel = [](double v) {
                v /= 255.0;
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
        };
        ToggleItem item(QStringLiteral("cursor"), u8("마우스 표시"), false);
        item.resize(item.sizeHint());
        QLabel *ring = nullptr;
        // The ring has no name to look up; it is recognised by its 21 x 21 size, so a change of
        // that size must be made here too.
        for (QLabel *label : item.findChildren<QLabel *>())
            if (label->size() == QSize(21, 21))
                ring = label;
        QVERIFY(ring);
        const QImage image = ring->grab().toImage();
        double darkest = 1.0;
        // Starts from white and keeps the darkest pixel, which stands for the outline, since
        // antialiased edge pixels are lighter than the line itself.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                darkest = std::min(darkest, luminance(image.pixelColor(x, y)));
        // With white at 1.0, a ratio of 3 allows a luminance of at most 0.30. A grey of 148 gives
        // about 3.03 and passes, 150 gives about 2.96 and fails.
        QVERIFY2((1.0 + 0.05) / (darkest + 0.05) >= 3.0, qPrintable(QString::number(darkest)));
    }

    void toggles_rewrite_the_settings_file_at_once()
    {
        MainWindow window(tkl::test::platform_bundle());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ToggleStrip *strip = window.view().toggle_strip;
        // Reads the file anew on each call, in the order system sound, microphone, mouse pointer.
        const auto file_states = [] {
            const QJsonObject json = settings_file();
            return QList<bool>{json.value(QStringLiteral("system_audio")).toBool(),
                               json.value(QStringLiteral("microphone")).toBool(),
                               json.value(QStringLiteral("mouse_visible")).toBool()};
        };
        // Holds before any click. A missing file would read as three times false, so the true for
        // the mouse also shows that the file exists.
        QCOMPARE(file_states(), (QList<bool>{false, false, true}));
        QTest::mouseClick(strip->system_audio, Qt::LeftButton);
        QCOMPARE(file_states(), (QList<bool>{true, false, true}));
        QTest::mouseClick(strip->mouse, Qt::LeftButton);
        QCOMPARE(file_states(), (QList<bool>{true, false, false}));
        // A press on the item and a release away from it still flips it.
        QTest::mousePress(strip->microphone, Qt::LeftButton);
        // QTest hands the release to the item although the point lies outside it. ActionCard
        // differs here: it drops a click released outside.
        QTest::mouseRelease(strip->microphone, Qt::LeftButton, {}, QPoint(-40, 200));
        QVERIFY(strip->microphone->isChecked());
        QCOMPARE(file_states(), (QList<bool>{true, true, false}));
        // Other buttons do nothing to it.
        QTest::mouseClick(strip->microphone, Qt::RightButton);
        QVERIFY(strip->microphone->isChecked());

        // setChecked redraws without a signal.
        QSignalSpy spy(strip->mouse, &ToggleItem::toggled);
        // The mouse item was switched off by the click above, so this is a real change of state
        // and not a call without effect.
        strip->mouse->setChecked(true);
        QCOMPARE(spy.count(), 0);
        QVERIFY(strip->mouse->isChecked());
    }

    void toggle_that_cannot_be_saved_warns_and_goes_on()
    {
        // The stored save folder can't be made: a file lies where it must go.
        QFile blocker(QDir(QDir::homePath()).filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Gives settings_file() a complete object to read, so that only save_dir differs in what
        // is written back.
        Settings::load(); // the file of defaults
        QJsonObject stored = settings_file();
        stored[QStringLiteral("save_dir")] = blocker.fileName() + QStringLiteral("/shots");
        write_settings_file(stored);

        MainWindow window(tkl::test::platform_bundle());
        // The window keeps the stored folder although it can't be made; the trouble shows only on
        // saving.
        QCOMPARE(window.save_dir(), blocker.fileName() + QStringLiteral("/shots"));
        // Taken after the window is built, so that anything written at start-up is not blamed on
        // the click. Passing both sides through QJsonDocument compares content, not formatting.
        const QByteArray before = QJsonDocument(settings_file()).toJson();
        ToggleStrip *strip = window.view().toggle_strip;
        const bool microphone = strip->microphone->isChecked();
        BoxAnswerer answerer;
        QTest::mouseClick(strip->microphone, Qt::LeftButton);
        QCOMPARE(answerer.last().title, u8("설정 저장 실패"));
        QVERIFY(answerer.last().text.contains(blocker.fileName()));
        // Memory and file part ways here: the window goes on with the new value while the file
        // keeps the old one.
        QCOMPARE(window.view().settings.microphone, !microphone);
        QCOMPARE(QJsonDocument(settings_file()).toJson(), before);
        QVERIFY(QFile::remove(app_paths().CONFIG_PATH)); // the next window starts from defaults
    }

    void action_card_clicks_only_when_released_inside()
    {
        ActionCard card(QStringLiteral("t"), QStringLiteral("d"), QStringLiteral("screen"));
        card.resize(300, 180);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QSignalSpy clicked(&card, &ActionCard::clicked);
        QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(150, 90));
        QCOMPARE(clicked.count(), 1);
        QTest::mousePress(&card, Qt::LeftButton, {}, QPoint(150, 90));
        // The card is 300 px wide, so x = 320 is outside, and the count stays at 1.
        QTest::mouseRelease(&card, Qt::LeftButton, {}, QPoint(320, 90));
        QCOMPARE(clicked.count(), 1);
        QTest::mouseClick(&card, Qt::RightButton, {}, QPoint(150, 90));
        QCOMPARE(clicked.count(), 1);

        // Pressed looks other than hovered while the button is down.
        QTest::mousePress(&card, Qt::LeftButton, {}, QPoint(150, 90));
        QVERIFY(card.property("pressed").toBool());
        QTest::mouseRelease(&card, Qt::LeftButton, {}, QPoint(150, 90));
        QVERIFY(!card.property("pressed").toBool());
        QCOMPARE(clicked.count(), 2);

        // Reached with Tab, and Space or Enter clicks it, on release.
        QCOMPARE(card.focusPolicy(), Qt::StrongFocus);
        card.setFocus();
        // Key down only changes the look; the count moves from 2 to 3 when the key comes up.
        QTest::keyPress(&card, Qt::Key_Space);
        QVERIFY(card.property("pressed").toBool());
        QCOMPARE(clicked.count(), 2);
        QTest::keyRelease(&card, Qt::Key_Space);
        QCOMPARE(clicked.count(), 3);
        QTest::keyClick(&card, Qt::Key_Return);
        QCOMPARE(clicked.count(), 4);
        QTest::keyClick(&card, Qt::Key_A);
        QCOMPARE(clicked.count(), 4);
    }

    // A card's shadow is painted by its parent, under the card: it shows on
    // the screen just below the card, moves with it and goes when the card
    // is hidden.
    void action_card_shadow_follows_the_card()
    {
        QWidget page;
        page.setAutoFillBackground(true);
        // White makes any shadow measurable: untouched pixels read 255.
        page.setPalette(QPalette(Qt::white));
        page.resize(460, 260);
        auto *card =
            new ActionCard(QStringLiteral("t"), QStringLiteral("d"), QStringLiteral("screen"), false, &page);
        card->setGeometry(20, 20, 200, 180);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Reads the screen and not the card's own rendering, because the shadow lies outside the
        // card's rectangle.
        const auto grey_at = [&](int x, int y) {
            return qGray(page.screen()->grabWindow(page.winId()).toImage().pixel(x, y));
        };
        // The card ends at y = 200, so this row, 204, is 4 px below it. Column 120 is the card's
        // middle, and 340 is the middle after the move to x = 240.
        const int below = 20 + 180 + 4;
        QTRY_VERIFY2(grey_at(120, below) < 252, qPrintable(QString::number(grey_at(120, below))));
        QCOMPARE(grey_at(120, 250), 255); // far from the card

        card->move(240, 20);
        // The old place must turn white again, which fails if the parent does not repaint the area
        // the card has left.
        QTRY_COMPARE(grey_at(120, below), 255);
        QVERIFY(grey_at(340, below) < 252);
        card->hide();
        QTRY_COMPARE(grey_at(340, below), 255);
    }

    void tab_goes_through_the_six_cards_in_order()
    {
        MainWindow window(tkl::test::platform_bundle());
        window.show();
        // Waits for the window to be active, not merely exposed, since focusWidget() is null while
        // the application has no active window.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QList<ActionCard *> cards = window.findChildren<ActionCard *>();
        QCOMPARE(cards.size(), 6);
        cards.first()->setFocus(Qt::TabFocusReason);
        QStringList reached;
        for (int i = 0; i < 6; ++i) {
            // If Tab leads to something other than a card, the cast gives null and the test stops
            // there. The sixth Tab leaves the last card, and where it goes is not checked.
            auto *focused = qobject_cast<ActionCard *>(QApplication::focusWidget());
            QVERIFY(focused);
            reached << focused->accessibleName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(reached, QStringList({u8("영역 캡처"), u8("전체 화면 캡처"), u8("창 캡처"), u8("영역 녹화"),
                                       u8("전체 화면 녹화"), u8("창 녹화")}));
    }

    // Qt Test calls this for the rows of the test of the same name. A reason is the sentence in
    // `ended`, then a blank line and the recorder's output if there was any. The first row expects
    // a message of its own for that output, the others keep the sentence; the output itself goes
    // to the details.
    void capture_lost_says_what_happened_in_korean_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("details");
        const QString ended = u8("녹화 프로그램이 예기치 않게 끝나서 녹화를 멈췄습니다.");
        const QString kept = u8("\n그때까지 녹화된 부분은 저장됩니다.");
        const QString resized =
            u8("[x11grab] Cannot get the image data event_error: response_type:0 error_code:10");
        QTest::newRow("screen size changed")
            << ended + QStringLiteral("\n\n") + resized
            << u8("화면 크기나 배치가 바뀌어 더 녹화할 수 없어서 녹화를 멈췄습니다.") + kept << resized;
        QTest::newRow("other end") << ended + u8("\n\nsomething else") << ended + kept
                                   << u8("something else");
        QTest::newRow("no output") << ended << ended + kept << QString();
    }
    void capture_lost_says_what_happened_in_korean()
    {
        QFETCH(QString, reason);
        QFETCH(QString, message);
        QFETCH(QString, details);
        const CaptureLostText text = capture_lost_text(reason);
        QCOMPARE(text.message, message);
        QCOMPARE(text.details, details);
    }

    void saved_picture_goes_to_the_clipboard_and_status_returns()
    {
        MainWindow window(tkl::test::platform_bundle());
        QImage picture(64, 40, QImage::Format_RGB32);
        picture.fill(QColor(12, 200, 90));
        // One odd pixel away from the centre makes a mirrored or shifted copy differ from the
        // original.
        picture.setPixel(3, 5, qRgb(255, 0, 0));
        const QString path = QDir(window.save_dir()).filePath(QStringLiteral("TarnwickLabQK_shot.png"));

        window.notify_saved(path, picture);
        QCOMPARE(window.view().status->text(), u8("● 저장 · 클립보드 복사 완료"));
        QCOMPARE(window.view().status->toolTip(), QDir::toNativeSeparators(path));
        // QImage's comparison also looks at the format, so the clipboard's picture is brought to
        // the format of the original first.
        QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), picture);
        QVERIFY(window.view().status_timer->isActive());
        QCOMPARE(window.view().status_timer->interval(), 1800);
        // Never ended early, as a coarse timer may be.
        QCOMPARE(window.view().status_timer->timerType(), Qt::PreciseTimer);

        // A second save restarts the full interval, and the status stays for all of it.
        QTRY_VERIFY(window.view().status_timer->remainingTime() < 1500);
        // Started before the call, so the measured time can't come out shorter than the timer's
        // own run.
        QElapsedTimer shown;
        shown.start();
        window.notify_saved(path, picture);
        // At least 300 of the 1800 ms had passed, so more than 1500 remaining is only possible if
        // the timer was started again.
        QVERIFY(window.view().status_timer->remainingTime() > 1500);
        QTRY_COMPARE_WITH_TIMEOUT(window.view().status->text(), u8("● 준비 완료"), 10000);
        QVERIFY2(shown.elapsed() >= 1800, qPrintable(QString::number(shown.elapsed())));
        QCOMPARE(window.view().status->toolTip(), QString());

        // Without a picture the clipboard is left alone, and the save is still reported.
        QGuiApplication::clipboard()->setText(QStringLiteral("keep me"));
        window.notify_saved(path, QImage());
        QCOMPARE(window.view().status->text(), u8("● 저장 · 클립보드 복사 완료"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("keep me"));
    }

    void failed_capture_shows_the_window_and_an_error_box()
    {
        // The variable is not put back, so a test added after this one would run without it.
        qunsetenv("DISPLAY"); // no screen to grab
        MainWindow window(tkl::test::platform_bundle());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        BoxAnswerer answerer;
        window.capture_full();
        // The window is already hidden when capture_full() returns, while the error comes later
        // through the event loop and is therefore polled for.
        QVERIFY(!window.isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(answerer.last().title, u8("캡처 오류"), 10000);
        QVERIFY(!answerer.last().text.isEmpty());
        QVERIFY(window.isVisible());
        QCOMPARE(window.view().status->text(), u8("● 준비 완료"));
        // A failed capture must leave no file behind. This also relies on the earlier tests having
        // put none in the save folder.
        QVERIFY(QDir(window.save_dir()).entryList(QDir::Files).isEmpty());
    }
};

TKL_TEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
