#include "annotations/annotation_toolbar.h"

#include "annotations/annotation_item.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyleOption>
#include <QVBoxLayout>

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

AnnotationToolbar::AnnotationToolbar(QWidget *parent)
    : QFrame(parent), _current_color(QColor(0xFF, 0x3B, 0x30))
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setObjectName(QStringLiteral("AnnotationToolbar"));
    setStyleSheet(QStringLiteral("QFrame#AnnotationToolbar{background:rgba(24,28,31,238);"
                                 "border:1px solid rgba(255,255,255,55);border-radius:13px;}"));
    setFixedWidth(96);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(5);

    _group = new QButtonGroup(this);
    _group->setExclusive(true);
    const ToolRow rows[] = {{TOOL_SELECT, "선택"},  {TOOL_PEN, "펜"},      {TOOL_HIGHLIGHTER, "형광펜"},
                            {TOOL_ARROW, "화살표"}, {TOOL_RECT, "사각형"}, {TOOL_ELLIPSE, "원"},
                            {TOOL_ERASER, "지우개"}};
    for (const ToolRow &row : rows) {
        QPushButton *button = make_button(QString::fromUtf8(row.text), TOOL_BUTTON_STYLE, this);
        button->setCheckable(true);
        _group->addButton(button);
        _tool_buttons.insert(row.tool, button);
        layout->addWidget(button);
        const QString tool = row.tool;
        connect(button, &QPushButton::clicked, this, [this, tool] {
            emit tool_selected(tool);
            _sync_tool_styles();
        });
    }
    _tool_buttons.value(TOOL_SELECT)->setChecked(true);

    layout->addWidget(make_divider(this));

    _color_button = new QPushButton(QStringLiteral("색상"), this);
    _color_button->setCursor(Qt::PointingHandCursor);
    _color_button->setMinimumHeight(BUTTON_MIN_HEIGHT);
    _style_color_button();
    connect(_color_button, &QPushButton::clicked, this, &AnnotationToolbar::choose_color);
    layout->addWidget(_color_button);

    auto *width_row = new QHBoxLayout;
    width_row->setSpacing(5);
    auto *width_label = new QLabel(QStringLiteral("굵기"), this);
    width_label->setStyleSheet(QStringLiteral("color:white;font-size:11px;font-weight:700;"));
    _width_combo = new QComboBox(this);
    _width_combo->addItems(
        {QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("6"), QStringLiteral("10")});
    _width_combo->setCurrentText(QStringLiteral("4"));
    _width_combo->setFixedWidth(54);
    _width_combo->setStyleSheet(
        QStringLiteral("QComboBox{background:#3C4348;color:white;border:1px solid #596168;"
                       "border-radius:7px;padding:4px 7px;font-size:11px;}"));
    connect(_width_combo, &QComboBox::currentTextChanged, this,
            [this](const QString &text) { emit width_selected(text.toInt()); });
    width_row->addWidget(width_label);
    width_row->addWidget(_width_combo);
    layout->addLayout(width_row);

    layout->addWidget(make_divider(this));

    QPushButton *undo_button = make_button(QStringLiteral("↶ 되돌리기"), ACTION_BUTTON_STYLE, this);
    connect(undo_button, &QPushButton::clicked, this, &AnnotationToolbar::undo_requested);
    layout->addWidget(undo_button);
    QPushButton *clear_button = make_button(QStringLiteral("전체 지우기"), ACTION_BUTTON_STYLE, this);
    connect(clear_button, &QPushButton::clicked, this, &AnnotationToolbar::clear_requested);
    layout->addWidget(clear_button);

    _sync_tool_styles();
    adjustSize();
}

void AnnotationToolbar::_sync_tool_styles()
{
    if (_group->checkedButton() == nullptr) {
        _tool_buttons.value(TOOL_SELECT)->setChecked(true);
    }
}

void AnnotationToolbar::_style_color_button()
{
    _color_button->setStyleSheet(QStringLiteral("QPushButton{background:") + _current_color.name() +
                                 QStringLiteral(";color:white;border:1px solid rgba(255,255,255,100);"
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
    const int result = dialog->exec();
    if (!self || !dialog) {
        return;
    }
    const QColor chosen = dialog->selectedColor();
    delete dialog.data();
    if (result != QDialog::Accepted || !chosen.isValid()) {
        return;
    }
    _current_color = chosen;
    _style_color_button();
    emit color_selected(chosen);
}

void AnnotationToolbar::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

} // namespace tkl
