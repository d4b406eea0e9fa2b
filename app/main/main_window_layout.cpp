// MainWindow: the layout, built once from the constructor.
#include "main/icons.h"
#include "main/main_window.h"

#include "config/paths.h"
#include "main/palette.h"
#include "main/recent_panel.h"
#include "main/toggle_strip.h"
#include "main/widget_kit.h"

#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

namespace tkl
{
namespace
{

// A command of the main window; null for none.
using Command = void (MainWindow::*)();

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// Loads a picture from the assets folder and fits it into a square of the given side, keeping its
// proportions.
QPixmap asset_pixmap(const QString &name, int fit)
{
    return scaled_picture(asset_image(app_paths().ASSETS_DIR + QLatin1Char('/') + name), fit, fit,
                          Qt::KeepAspectRatio);
}

// Lets tables hold a null command for an entry that does nothing. The commands take no arguments,
// so Qt drops those of the signal, such as the checked flag of clicked.
template <typename Sender, typename Signal>
void connect_command(Sender *sender, Signal signal, MainWindow *window, Command command)
{
    if (command)
        QObject::connect(sender, signal, window, command);
}

// The title and description hold UTF-8 and go through u8(); the icon is a plain Latin-1 name.
struct CardEntry {
    const char *title;
    const char *desc;
    const char *icon;
    Command command;
};

} // namespace

// Lays the window out for the room it has: on a window narrower than the
// full layout the sidebar keeps only the logo, the navigation and the status
// (a short one leaves out the badge),
// and the cards stand in as many columns as fit (three, two or one); the
// greeting's buttons go under it when they don't fit beside it. The sidebar
// and the content scroll each on their own, so the status line at the
// sidebar's foot is always in view.
class AdaptiveLayout : public QObject
{
public:
    // The window owns this object as its parent. The parts must be complete by now, because
    // apply() runs here already and uses them without null tests.
    AdaptiveLayout(QMainWindow *window, MainWindowParts parts)
        : QObject(window), _window(window), _parts(std::move(parts))
    {
        window->installEventFilter(this);
        apply();
    }

    // The window has its new size when the event arrives, so apply() can read it directly. The
    // event is passed on, not consumed.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            apply();
        return QObject::eventFilter(watched, event);
    }

    // Runs at each resize, so the costlier changes are made only when their outcome differs from
    // the last. The order matters: the sidebar's width and the margins are set first, because the
    // room for the cards is worked out from them.
    void apply()
    {
        const bool compact = _window->width() < LAYOUT_MINIMUM_SIZE.width();
        // _compact starts as false, which a wide window would match at once; _applied makes the
        // first pass set the sizes anyway.
        if (compact != _compact || !_applied) {
            _compact = compact;
            _parts.sidebar->setFixedWidth(compact ? SIDEBAR_COMPACT_WIDTH : SIDEBAR_WIDTH);
            // A hidden widget takes no room in its layout, so only the logo is left in the brand
            // row.
            _parts.brand_texts->setVisible(!compact);
            const int side = compact ? SIDEBAR_COMPACT_MARGIN : SIDEBAR_MARGIN;
            _parts.sidebar_column->setContentsMargins(side, compact ? 16 : 30, side, 0);
            _parts.status_row->setContentsMargins(side, 0, side, 0);
            _parts.content_column->setContentsMargins(compact ? 20 : 40, compact ? 18 : 28, compact ? 20 : 40,
                                                      24);
        }
        _applied = true;
        // The badge only where the navigation has room above it.
        _parts.badge->setVisible(!compact && _window->height() >= LAYOUT_MINIMUM_SIZE.height());
        // Read back from the column, so the values set above are the only ones to change: 80 in
        // the full layout, 40 in the compact one.
        const int margins = _parts.content_column->contentsMargins().left() +
                            _parts.content_column->contentsMargins().right();
        // The content's width from the window's, less a scroll bar's room.
        const int room = _window->width() - _parts.sidebar->maximumWidth() - margins -
                         _parts.content_scroll->verticalScrollBar()->sizeHint().width();
        // The widest minimum over both groups, so that captures and recordings always stand in the
        // same number of columns.
        int card_width = 0;
        for (const QList<QWidget *> &cards : _parts.card_groups)
            for (const QWidget *card : cards)
                card_width = std::max(card_width, card->minimumSizeHint().width());
        // With cards 240 wide, three columns need 3 * 240 + 2 * 22 = 764 and two need 502. A room
        // of 700 gives two columns, one of 500 a single column.
        const int columns = room >= 3 * card_width + 2 * CARD_GAP ? 3
                            : room >= 2 * card_width + CARD_GAP   ? 2
                                                                  : 1;
        if (columns != _columns) {
            _columns = columns;
            for (const QList<QWidget *> &cards : _parts.card_groups) {
                // The cast relies on card_grid in build_content(), which makes each card a child
                // of a group widget laid out by a QGridLayout. A group must hold at least one
                // card, as the first one leads to the grid.
                auto *grid = static_cast<QGridLayout *>(cards.first()->parentWidget()->layout());
                // Takes the cards out of the grid only; they stay children of their group. All
                // leave before any is placed again, so no cell holds two cards in between.
                for (QWidget *card : cards)
                    grid->removeWidget(card);
                // All three columns are set, as a grid keeps the stretch of a column that has
                // become empty, and that column would still take its share of the width.
                for (int column = 0; column < 3; ++column)
                    grid->setColumnStretch(column, column < columns ? 1 : 0);
                // Fills row by row: in two columns, cards 0, 1 and 2 go to row 0 column 0, row 0
                // column 1 and row 1 column 0.
                for (int i = 0; i < cards.size(); ++i)
                    grid->addWidget(cards[i], i / columns, i % columns);
            }
        }
        // Depends on the room alone, not on the number of card columns, so the greeting can be
        // stacked while the cards still stand side by side.
        const bool stacked = room < TOP_ROW_MIN_WIDTH;
        _parts.top_row->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        // Under the greeting the buttons keep to the left.
        _parts.buttons_end->changeSize(0, 0, stacked ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                                       QSizePolicy::Minimum);
        // Changing a spacer's size doesn't tell the layout, so the row has to be marked for a new
        // calculation.
        _parts.top_row->invalidate();
    }

private:
    // Must equal the horizontal spacing set in card_grid; otherwise the column count is worked out
    // for a width the grid doesn't have.
    static constexpr int CARD_GAP = 22;
    // The least room in which the greeting and the buttons share a row.
    static constexpr int TOP_ROW_MIN_WIDTH = 720;

    QMainWindow *_window;
    // The pointers are borrowed: the widgets and layouts belong to the window's own tree.
    MainWindowParts _parts;
    bool _applied = false;
    bool _compact = false;
    // Zero is no possible result, since apply() finds one to three columns; the first pass
    // therefore always places the cards.
    int _columns = 0;
};

// The two build functions create the widgets and note in parts those that depend on the window's
// size. AdaptiveLayout takes the parts over last, when none is missing.
void MainWindow::build_ui()
{
    auto *root = new QWidget(this);
    root->setObjectName(QStringLiteral("Root"));
    root->setStyleSheet(QStringLiteral("#Root { background: %1; }").arg(QLatin1String(BG)));
    auto *row = new QHBoxLayout(root);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    MainWindowParts parts;
    row->addWidget(build_sidebar(root, parts));
    // The content scrolls up and down where the window is short; its columns
    // follow the width, so it scrolls sideways only when even one is too wide.
    auto *scroll = new QScrollArea(root);
    scroll->setObjectName(QStringLiteral("ContentScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the page follow the width of the view, which is what makes the card columns and the
    // stacked top row take effect.
    scroll->setWidgetResizable(true);
    scroll->setWidget(build_content(scroll->viewport(), parts));
    row->addWidget(scroll, 1);
    // apply() asks this area's scroll bar for its width, so it has to be set before AdaptiveLayout
    // is made.
    parts.content_scroll = scroll;
    setCentralWidget(root);
    // No pointer is kept, because the window given as parent deletes it.
    new AdaptiveLayout(this, std::move(parts));
}

// Builds the left side and fills its share of parts: the frame, the scrolled column, the brand
// texts, the badge and the status row. The margins given here are only a start; apply() replaces
// them.
QWidget *MainWindow::build_sidebar(QWidget *parent, MainWindowParts &parts)
{
    auto *sidebar = new QFrame(parent);
    sidebar->setObjectName(QStringLiteral("Sidebar"));
    sidebar->setStyleSheet(
        QStringLiteral("#Sidebar { background: %1; border: none; border-right: 1px solid %2; }")
            .arg(QLatin1String(SIDEBAR), QLatin1String(BORDER)));
    parts.sidebar = sidebar;
    // The brand, navigation and badge scroll where the window is short; the
    // status line stays at the foot.
    auto *outer = new QVBoxLayout(sidebar);
    outer->setContentsMargins(0, 0, 0, 20);
    outer->setSpacing(12);
    auto *scroll = new QScrollArea(sidebar);
    scroll->setObjectName(QStringLiteral("SidebarScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The sidebar has a fixed width, so it is meant to scroll up and down only.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *inner = new QWidget(scroll);
    inner->setObjectName(QStringLiteral("SidebarInner"));
    inner->setStyleSheet(QStringLiteral("#SidebarInner { background: %1; }").arg(QLatin1String(SIDEBAR)));
    scroll->setWidget(inner);
    outer->addWidget(scroll, 1);
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(SIDEBAR_MARGIN, 30, SIDEBAR_MARGIN, 0);
    column->setSpacing(12);
    parts.sidebar_column = column;

    // Brand row: logo, name, subtitle and version.
    auto *brand = new QHBoxLayout();
    brand->setSpacing(15);
    auto *logo = new QLabel(inner);
    // The logo keeps this size in the compact sidebar too, where only the texts beside it are
    // hidden.
    logo->setFixedSize(90, 90);
    logo->setAlignment(Qt::AlignCenter);
    logo->setPixmap(asset_pixmap(QStringLiteral("app_icon.png"), 82));
    brand->addWidget(logo, 0, Qt::AlignVCenter);
    // The texts beside the logo, in a widget of their own that a narrow
    // window hides.
    auto *brand_texts = new QWidget(inner);
    auto *texts = new QVBoxLayout(brand_texts);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    auto *title = new QHBoxLayout();
    // No gap, so the two labels in different colours read as one name.
    title->setSpacing(0);
    const QString title_style = QStringLiteral("font-size: 18px; font-weight: 800; color: %1;");
    title->addWidget(
        styled_label(QStringLiteral("TarnwickLab"), title_style.arg(QLatin1String(TEXT)), brand_texts));
    title->addWidget(styled_label(QStringLiteral("QK"), title_style.arg(QLatin1String(GREEN)), brand_texts));
    title->addStretch();
    texts->addLayout(title);
    texts->addWidget(
        styled_label(u8("화면 캡처 · 녹화 프로그램"),
                     QStringLiteral("font-size: 13px; font-weight: 600; color: %1;").arg(QLatin1String(SUB)),
                     brand_texts));
    texts->addWidget(styled_label(QStringLiteral("v") + QLatin1String(VERSION),
                                  QStringLiteral("font-size: 12px; color: %1;").arg(QLatin1String(SUB)),
                                  brand_texts));
    brand->addWidget(brand_texts, 1, Qt::AlignVCenter);
    // Keeps the logo at the left when the texts are hidden.
    brand->addStretch();
    parts.brand_texts = brand_texts;
    column->addLayout(brand);
    column->addSpacing(10);

    // Navigation.
    const struct {
        const char *text;
        const char *icon;
        bool active;
        // Null for the home entry: it stands for the page already in view, and connect_command()
        // leaves it unconnected.
        Command command;
    } nav[] = {
        {"홈", "home", true, nullptr},
        {"최근 파일", "clock", false, &MainWindow::open_save_dir},
        {"단축키", "keyboard", false, &MainWindow::show_shortcuts},
        {"설정", "gear", false, &MainWindow::open_settings},
        {"도움말", "help", false, &MainWindow::show_help},
        {"정보", "info", false, &MainWindow::show_info},
    };
    for (const auto &entry : nav) {
        auto *button = new NavButton(u8(entry.text), QString::fromLatin1(entry.icon), entry.active, inner);
        connect_command(button, &QPushButton::clicked, this, entry.command);
        column->addWidget(button);
    }
    // Takes the spare height, so the badge sits at the bottom of the scrolled part.
    column->addStretch();

    auto *badge = new QLabel(inner);
    badge->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    badge->setAlignment(Qt::AlignCenter);
    // Without a badge picture in the assets the program's icon takes its place.
    const bool has_badge = QFileInfo(app_paths().ASSETS_DIR + QStringLiteral("/qk_badge.png")).isFile();
    badge->setPixmap(
        asset_pixmap(has_badge ? QStringLiteral("qk_badge.png") : QStringLiteral("app_icon.png"), 168));
    // Leaves 14 pixels of height around a picture fitted into 168.
    badge->setFixedHeight(182);
    column->addWidget(badge, 0, Qt::AlignHCenter);
    parts.badge = badge;

    // Its style is its own, not its tooltip's (which names a saved file).
    _status =
        styled_label(u8(STATUS_READY),
                     QStringLiteral("QLabel#StatusLine { font-size: 14px; font-weight: 800; color: %1; }")
                         .arg(QLatin1String(GREEN)),
                     sidebar);
    // Must match the id in the style above, or neither its font nor its colour applies.
    _status->setObjectName(QStringLiteral("StatusLine"));
    auto *status_row = new QHBoxLayout();
    status_row->setContentsMargins(SIDEBAR_MARGIN, 0, SIDEBAR_MARGIN, 0);
    status_row->addWidget(_status);
    outer->addLayout(status_row);
    parts.status_row = status_row;
    return sidebar;
}

// Builds the scrolled page from top to bottom, in the order the parts are added to the column. It
// also sets the members that other methods use later: the toggle strip, the recording controls and
// the recent panel.
QWidget *MainWindow::build_content(QWidget *parent, MainWindowParts &parts)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("ContentPage"));
    page->setStyleSheet(QStringLiteral("#ContentPage { background: %1; }").arg(QLatin1String(BG)));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(40, 28, 40, 24);
    column->setSpacing(14);
    parts.content_column = column;

    // Greeting and the two top buttons.
    auto *top = new QBoxLayout(QBoxLayout::LeftToRight);
    // A plain QBoxLayout and not a QHBoxLayout, because apply() turns its direction when the room
    // is short.
    parts.top_row = top;
    auto *greeting = new QVBoxLayout();
    greeting->setSpacing(3);
    greeting->addWidget(styled_label(
        u8("안녕하세요! 👋"),
        QStringLiteral("font-size: 23px; font-weight: 800; color: %1;").arg(QLatin1String(GREEN)), page));
    greeting->addWidget(styled_label(u8("오늘도 탄윅랩과 함께 편리하게 작업하세요."),
                                     QStringLiteral("font-size: 14px; color: %1;").arg(QLatin1String(TEXT)),
                                     page));
    top->addLayout(greeting);
    // Pushes the buttons to the right edge while the row is horizontal.
    top->addStretch();
    auto *open_folder = new IconButton(u8("저장 폴더 열기"), QStringLiteral("folder"), page);
    connect_command(open_folder, &QPushButton::clicked, this, &MainWindow::open_save_dir);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    buttons->addWidget(open_folder);
    auto *preferences = new IconButton(u8("환경설정"), QStringLiteral("gear"), page);
    connect_command(preferences, &QPushButton::clicked, this, &MainWindow::open_settings);
    buttons->addWidget(preferences);
    // Without size at first. When the row is stacked, apply() makes it expand, and it then pushes
    // the buttons to the left. The layout owns it; parts only points to it.
    parts.buttons_end = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    buttons->addSpacerItem(parts.buttons_end);
    top->addLayout(buttons);
    column->addLayout(top);

    // Each group of cards in a grid of its own, whose columns the window's
    // width sets (AdaptiveLayout).
    const auto card_grid = [this, page, column, &parts](const CardEntry(&cards)[3], bool recording_cards) {
        // The cards must be children of this widget and the grid its layout, since apply() finds
        // the grid through a card's parent.
        auto *group = new QWidget(page);
        auto *grid = new QGridLayout(group);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(22);
        grid->setVerticalSpacing(14);
        QList<QWidget *> made;
        for (int i = 0; i < 3; ++i) {
            auto *card = new ActionCard(u8(cards[i].title), u8(cards[i].desc),
                                        QString::fromLatin1(cards[i].icon), recording_cards, group);
            connect_command(card, &ActionCard::clicked, this, cards[i].command);
            // One row of three for a start; apply() places the cards anew once it knows the width.
            grid->addWidget(card, 0, i);
            made.append(card);
        }
        column->addWidget(group);
        // One list for each group, in the order of the cards, which apply() keeps when it places
        // them again.
        parts.card_groups.append(made);
    };
    column->addWidget(new SectionTitle(QStringLiteral("camera"), u8("캡처"), page));
    const CardEntry capture_cards[3] = {
        {"영역 캡처", "선택한 영역을 캡처합니다", "area", &MainWindow::capture_area},
        {"전체 화면 캡처", "모든 화면을 캡처합니다", "screen", &MainWindow::capture_full},
        {"창 캡처", "특정 창을 캡처합니다", "window", &MainWindow::capture_window},
    };
    card_grid(capture_cards, false);
    column->addWidget(new SectionTitle(QStringLiteral("video"), u8("녹화"), page));
    const CardEntry record_cards[3] = {
        {"영역 녹화", "선택한 영역을 녹화합니다", "area", &MainWindow::record_area},
        {"전체 화면 녹화", "모든 화면을 녹화합니다", "screen", &MainWindow::record_full},
        {"창 녹화", "특정 창을 녹화합니다", "window", &MainWindow::record_window},
    };
    card_grid(record_cards, true);

    _toggle_strip = new ToggleStrip(_settings, _platform.sound_tooltips, page);
    // Connected after the strip is built, so that states it takes from the settings in its
    // constructor don't cause a save.
    for (ToggleItem *item : {_toggle_strip->system_audio, _toggle_strip->microphone, _toggle_strip->mouse})
        connect(item, &ToggleItem::toggled, this, &MainWindow::save_toggle_settings);
    column->addWidget(_toggle_strip);

    // Recording controls, shown while a recording runs.
    _record_controls = new QWidget(page);
    auto *controls = new QHBoxLayout(_record_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    _rec_label =
        styled_label(QStringLiteral("● REC 00:00"),
                     QStringLiteral("font-size: 12px; font-weight: 800; color: %1;").arg(QLatin1String(RED)),
                     _record_controls);
    controls->addWidget(_rec_label);
    controls->addStretch();
    _stop_btn = new IconButton(u8("녹화 종료"), QStringLiteral("stop"), _record_controls);
    _stop_btn->setFixedHeight(36);
    // Off until a recording can be stopped; the row around it is hidden below as well.
    _stop_btn->setEnabled(false);
    connect_command(_stop_btn, &QPushButton::clicked, this, &MainWindow::stop_recording);
    controls->addWidget(_stop_btn);
    // Hidden, the row takes no height, so the recent files move up into its place.
    _record_controls->hide();
    column->addWidget(_record_controls);

    // Recent files: header row and panel.
    auto *recent_header = new QHBoxLayout();
    recent_header->addWidget(new SectionTitle(QStringLiteral("clock"), u8("최근 파일"), page));
    recent_header->addStretch();
    auto *more = new QPushButton(u8("더 보기 ›"), page);
    more->setCursor(Qt::PointingHandCursor);
    more->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1;"
                                       " font-size: 14px; font-weight: 700; }"
                                       "QPushButton:hover { color: %2; }")
                            .arg(QLatin1String(SUB), QLatin1String(GREEN)));
    // Opens the save folder, as the sidebar's recent-files entry and the top button do.
    connect_command(more, &QPushButton::clicked, this, &MainWindow::open_save_dir);
    recent_header->addWidget(more);
    column->addLayout(recent_header);

    _recent_panel = new RecentPanel(page);
    // The panel only asks for the pin; pin_file() loads the picture and reports a file it can't
    // read.
    connect(_recent_panel, &RecentPanel::pin_requested, this, &MainWindow::pin_file);
    // The only stretched entry of the column, so the panel takes the height the other parts leave
    // over.
    column->addWidget(_recent_panel, 1);
    return page;
}

} // namespace tkl
