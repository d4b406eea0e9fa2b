/*
 * Builds the floating tool panel, reports choices as signals and keeps what it opens away from the
 * recorded rectangle. The constructor collects its controls in an ordered list of rows, which are
 * laid out in one column or, when the height is short, in two. The width list and the colour
 * dialog share one placement function, fed with the rectangles given to set_keep_clear, so those
 * must be set before either is opened. The panel does not touch a drawing itself: tool, colour,
 * width, undo and clear leave it as signals.
 */
#include "annotations/annotation_toolbar.h"

#include "annotations/annotation_item.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyleOption>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tkl
{
namespace
{

const char *const TOOL_BUTTON_STYLE =
    "QPushButton{background:#353B40;color:white;border:1px solid #4B5359;border-radius:7px;padding:4px 7px;"
    "font-size:11px;font-weight:700;}QPushButton:checked{background:#10A466;border-color:#10A466;}"
    "QPushButton:hover{background:#454D53;}";
const char *const ACTION_BUTTON_STYLE =
    "QPushButton{background:#353B40;color:white;border:1px solid #4B5359;border-radius:7px;padding:4px 7px;"
    "font-size:11px;font-weight:700;}QPushButton:hover{background:#454D53;}";
constexpr int BUTTON_MIN_HEIGHT = 30;
constexpr int COLUMN_WIDTH = 80;
constexpr int MARGIN = 8;
constexpr int SPACING = 5;
// The rows of the tools; the second column (when there are two) takes the rest.
constexpr int TOOL_ROWS = 7;
// What a window manager adds around a dialog (borders and title bar).
const QSize FRAME_ALLOWANCE(12, 40);

// The width list opens beside the recording, not over it.
class WidthCombo : public QComboBox
{
public:
    WidthCombo(std::function<void(QWidget *)> place_popup, QWidget *parent)
        : QComboBox(parent), _place_popup(std::move(place_popup))
    {
    }

    void showPopup() override
    {
        // The base class opens the list and gives it its size and position, so it can be checked
        // and moved only afterwards.
        QComboBox::showPopup();
        _place_popup(view()->window());
    }

private:
    std::function<void(QWidget *)> _place_popup;
};

// Brightness as the eye weighs it, from 0 for black to 1 for white. The channels are made linear
// before they are weighted, since sRGB values are not proportional to light.
double relative_luminance(const QColor &color)
{
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

// Refers to the global tool name without copying it; used just while the constructor builds the
// buttons.
struct ToolRow {
    const QString &tool;
    const char *text;
};

QPushButton *make_button(const QString &text, const char *style, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setStyleSheet(QString::fromUtf8(style));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(BUTTON_MIN_HEIGHT);
    return button;
}

QFrame *make_divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color:rgba(255,255,255,55);"));
    return line;
}

} // namespace

double contrast_ratio(const QColor &a, const QColor &b)
{
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    // The order of the colours does not matter. Black against white gives 1.05 / 0.05 = 21, equal
    // colours give 1, and the added 0.05 keeps black from causing a division by zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readable_text_color(const QColor &background)
{
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    // Yellow has a luminance of about 0.93: white on it reaches a ratio near 1.07, black near
    // 19.6, so black is chosen. A tie goes to white.
    return contrast_ratio(background, white) >= contrast_ratio(background, black) ? white : black;
}

// Tries the places left, right, above and below keep_clear, each pushed back into the area, and
// takes the one that covers least of keep_clear. Among equals the one nearest the anchor wins, and
// then the earlier in that order.
QPoint position_outside(const QSize &size, const QRect &keep_clear, const QRect &area, const QPoint &anchor,
                        int gap)
{
    const auto clamp_x = [&](int x) {
        // QRect::right() is the last pixel inside, hence the + 1: in an area from 0 to 1919 a
        // width of 300 may start at 1620 at most. The inner max covers a size larger than the
        // area, where clamp would get an upper limit below the lower one; the left edge is used
        // then.
        return std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    };
    const auto clamp_y = [&](int y) {
        return std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    };
    const int beside_y = clamp_y(anchor.y() - size.height() / 2);
    const int across_x = clamp_x(anchor.x() - size.width() / 2);
    const QPoint candidates[] = {
        {clamp_x(keep_clear.left() - gap - size.width()), beside_y},
        {clamp_x(keep_clear.right() + 1 + gap), beside_y},
        {across_x, clamp_y(keep_clear.top() - gap - size.height())},
        {across_x, clamp_y(keep_clear.bottom() + 1 + gap)},
    };
    // Pushing a place back into the area can slide it over keep_clear. With keep_clear from x =
    // 100 to 899, a width of 200 and a gap of 5, the left place starts at -105, is moved to 0 and
    // covers 100 columns, while the right one at 905 is clear if the area reaches that far.
    const auto cost = [&](const QPoint &at) {
        const QRect covered = QRect(at, size) & keep_clear;
        const QPoint centre = at + QPoint(size.width() / 2, size.height() / 2);
        // Pairs compare the covered area first and the distance only on a tie. The product is 64
        // bits wide so that large rectangles do not overflow.
        return std::pair(qint64(covered.width()) * covered.height(), (centre - anchor).manhattanLength());
    };
    return *std::min_element(std::begin(candidates), std::end(candidates),
                             [&](const QPoint &a, const QPoint &b) { return cost(a) < cost(b); });
}

// Starts with the same red as AnnotationModel, as the width list starts with its 4, so panel and
// drawing agree before anything is chosen.
AnnotationToolbar::AnnotationToolbar(QWidget *parent)
    : QFrame(parent), _current_color(QColor(0xFF, 0x3B, 0x30))
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setObjectName(QStringLiteral("AnnotationToolbar"));
    // The selector names this one object, so the dividers and the label, which are also frames, do
    // not inherit the border and background.
    setStyleSheet(QStringLiteral("QFrame#AnnotationToolbar{background:rgba(24,28,31,238);"
                                 "border:1px solid rgba(255,255,255,55);border-radius:13px;}"));
    _grid = new QGridLayout(this);
    _grid->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);
    _grid->setSpacing(SPACING);

    _group = new QButtonGroup(this);
    _group->setExclusive(true);
    // These must stay the first TOOL_ROWS rows, with the divider right after them: _arrange finds
    // the split between its columns by position.
    const ToolRow rows[] = {{TOOL_SELECT, "선택"},  {TOOL_PEN, "펜"},      {TOOL_HIGHLIGHTER, "형광펜"},
                            {TOOL_ARROW, "화살표"}, {TOOL_RECT, "사각형"}, {TOOL_ELLIPSE, "원"},
                            {TOOL_ERASER, "지우개"}};
    for (const ToolRow &row : rows) {
        QPushButton *button = make_button(QString::fromUtf8(row.text), TOOL_BUTTON_STYLE, this);
        button->setCheckable(true);
        _group->addButton(button);
        _tool_buttons.insert(row.tool, button);
        _rows.append({button, nullptr});
        // The lambda outlives the local rows, so it holds its own copy of the name.
        const QString tool = row.tool;
        // Reacts to clicked, which setChecked does not emit, so checking a button from code does
        // not report a tool.
        connect(button, &QPushButton::clicked, this, [this, tool] {
            emit tool_selected(tool);
            _sync_tool_styles();
        });
    }
    _tool_buttons.value(TOOL_SELECT)->setChecked(true);

    _rows.append({make_divider(this), nullptr});

    _color_button = new QPushButton(QStringLiteral("색상"), this);
    _color_button->setCursor(Qt::PointingHandCursor);
    _color_button->setMinimumHeight(BUTTON_MIN_HEIGHT);
    _style_color_button();
    connect(_color_button, &QPushButton::clicked, this, &AnnotationToolbar::choose_color);
    _rows.append({_color_button, nullptr});

    auto *width_row = new QHBoxLayout;
    width_row->setSpacing(5);
    auto *width_label = new QLabel(QStringLiteral("굵기"), this);
    width_label->setStyleSheet(QStringLiteral("color:white;font-size:11px;font-weight:700;"));
    _width_combo = new WidthCombo([this](QWidget *popup) { _keep_out_of_recording(popup); }, this);
    _width_combo->addItems(
        {QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("6"), QStringLiteral("10")});
    // Set before the signal is connected, so building the panel announces no width.
    _width_combo->setCurrentText(QStringLiteral("4"));
    _width_combo->setFixedWidth(54);
    // The open list is dark like the panel; the chosen item's green is dark
    // enough for white text.
    _width_combo->setStyleSheet(
        QStringLiteral("QComboBox{background:#3C4348;color:white;border:1px solid #596168;"
                       "border-radius:7px;padding:4px 7px;font-size:11px;}"
                       "QComboBox QAbstractItemView{background:#2B3136;color:white;border:1px solid #596168;"
                       "selection-background-color:#0B7A4B;selection-color:white;outline:0;}"));
    connect(_width_combo, &QComboBox::currentTextChanged, this,
            [this](const QString &text) { emit width_selected(text.toInt()); });
    width_row->addWidget(width_label);
    width_row->addWidget(_width_combo);
    _rows.append({nullptr, width_row});

    _rows.append({make_divider(this), nullptr});

    QPushButton *undo_button = make_button(QStringLiteral("↶ 되돌리기"), ACTION_BUTTON_STYLE, this);
    connect(undo_button, &QPushButton::clicked, this, &AnnotationToolbar::undo_requested);
    _rows.append({undo_button, nullptr});
    QPushButton *clear_button = make_button(QStringLiteral("전체 지우기"), ACTION_BUTTON_STYLE, this);
    connect(clear_button, &QPushButton::clicked, this, &AnnotationToolbar::clear_requested);
    _rows.append({clear_button, nullptr});

    _arrange(1);
    _sync_tool_styles();
    adjustSize();
}

// Takes the rows out of the grid and puts them back in their order for the given number of
// columns. A row holds either a widget or a layout, and the other pointer is null.
void AnnotationToolbar::_arrange(int columns)
{
    if (columns == _columns)
        return;
    _columns = columns;
    for (const Row &row : std::as_const(_rows)) {
        if (row.widget != nullptr)
            _grid->removeWidget(row.widget);
        else {
            _grid->removeItem(row.layout);
            row.layout->setParent(nullptr); // to be taken again
        }
    }
    // Two columns: the tools on the left, the rest on the right without the
    // divider that parts them from the tools.
    const QWidget *tools_divider = _rows.value(TOOL_ROWS).widget;
    int row_index = 0;
    int column = 0;
    for (int i = 0; i < _rows.size(); ++i) {
        const Row &row = _rows[i];
        // The divider at index 7 is hidden and takes no cell; colour, width, the second divider,
        // undo and clear then fill rows 0 to 4 of the right column.
        if (columns == 2 && i == TOOL_ROWS) {
            row.widget->hide();
            row_index = 0;
            column = 1;
            continue;
        }
        // An earlier arrangement in two columns may have hidden it.
        if (row.widget == tools_divider)
            row.widget->show();
        if (row.widget != nullptr)
            _grid->addWidget(row.widget, row_index, column);
        else
            _grid->addLayout(row.layout, row_index, column);
        ++row_index;
    }
    // One column is 16 + 80 = 96 pixels wide, two are 16 + 160 + 5 = 181.
    setFixedWidth(2 * MARGIN + columns * COLUMN_WIDTH + (columns - 1) * SPACING);
    _grid->invalidate();
    adjustSize();
}

void AnnotationToolbar::fit_height(int height)
{
    // The size hint describes the current arrangement, so one column must be restored before it is
    // measured; otherwise a panel once split would stay split. If two columns are still too high,
    // nothing further is tried.
    _arrange(1);
    if (sizeHint().height() > height)
        _arrange(2);
}

void AnnotationToolbar::set_keep_clear(const QRect &keep_clear, const QRect &area)
{
    // Kept until the width list or the dialog opens. An empty keep_clear switches the moving of
    // both off.
    _keep_clear = keep_clear;
    _popup_area = area;
}

void AnnotationToolbar::_keep_out_of_recording(QWidget *popup) const
{
    // A list that does not touch the recorded rectangle stays where Qt opened it.
    if (popup == nullptr || _keep_clear.isEmpty() || !popup->frameGeometry().intersects(_keep_clear))
        return;
    const QRect panel = frameGeometry();
    // Anchored at the panel's centre, so of the free sides the one nearest the toolbar is taken.
    popup->move(
        position_outside(popup->frameGeometry().size(), _keep_clear, _popup_area, panel.center(), SPACING));
}

void AnnotationToolbar::_sync_tool_styles()
{
    // Falls back to "select" when no button is checked; this changes the button without emitting
    // tool_selected.
    if (_group->checkedButton() == nullptr) {
        _tool_buttons.value(TOOL_SELECT)->setChecked(true);
    }
}

void AnnotationToolbar::_style_color_button()
{
    // The text is black on light colours (yellow, white) and white on dark ones.
    _color_button->setStyleSheet(QStringLiteral("QPushButton{background:") + _current_color.name() +
                                 QStringLiteral(";color:") + readable_text_color(_current_color).name() +
                                 QStringLiteral(";border:1px solid rgba(255,255,255,100);"
                                                "border-radius:7px;padding:4px 8px;font-size:11px;"
                                                "font-weight:800;}"));
}

void AnnotationToolbar::choose_color()
{
    // Kept on top like the toolbar, so that it is not opened beneath it. The
    // recording may end while the dialog is open and take the toolbar (and
    // with it the dialog) away: nothing is touched then.
    const QPointer<AnnotationToolbar> self(this);
    const QPointer<QColorDialog> dialog = new QColorDialog(_current_color, this);
    dialog->setWindowTitle(QStringLiteral("펜 색상 선택"));
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Beside the recorded rectangle, never over it: what opens over it would
    // be recorded.
    if (!_keep_clear.isEmpty()) {
        dialog->adjustSize();
        // The dialog has no frame before it is shown, so the size is enlarged by an allowance for
        // one; otherwise its border or title bar could reach into the rectangle.
        dialog->move(position_outside(dialog->sizeHint() + FRAME_ALLOWANCE, _keep_clear, _popup_area,
                                      frameGeometry().center()));
    }
    // exec runs its own event loop, in which both objects may be destroyed, so the two guarded
    // pointers are checked before any member is used.
    const int result = dialog->exec();
    if (!self || !dialog) {
        return;
    }
    // The colour is read before the dialog goes. It is deleted here because as a child it would
    // otherwise live as long as the toolbar, with another one added at each call.
    const QColor chosen = dialog->selectedColor();
    delete dialog.data();
    // Cancelling keeps the old colour and emits nothing.
    if (result != QDialog::Accepted || !chosen.isValid()) {
        return;
    }
    _current_color = chosen;
    _style_color_button();
    emit color_selected(chosen);
}

void AnnotationToolbar::paintEvent(QPaintEvent *)
{
    // Has the style draw the panel's background and rounded border from the style sheet, in place
    // of QFrame's own painting; the window itself is translucent, so the corners outside the curve
    // stay clear.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

} // namespace tkl
