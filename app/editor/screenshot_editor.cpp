/*
 * Puts a screenshot in a scrollable view where it can be marked up, and offers the result for
 * saving, copying or pinning. The view turns mouse positions into picture pixels and passes them
 * to the document's model, then paints the composed picture with the unfinished mark on top.
 * Changes come back through changed() to _sync(), which refreshes the undo and redo buttons. The
 * window holds the tools, zoom and keys; it hands results out by signals and stays open until
 * finish() or a confirmed discard sets _finished, without which closeEvent() refuses to close.
 */
#include "editor/screenshot_editor.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tkl
{
namespace
{

// Set on the bar and inherited by the widgets in it. The first rule goes by object name, so the
// bar must be called EditorBar for its background to show.
const char *const BAR_STYLE =
    "QWidget#EditorBar{background:#181C1F;}"
    "QPushButton{background:#353B40;color:white;border:1px solid #4B5359;border-radius:7px;padding:4px 9px;"
    "font-size:12px;font-weight:700;}QPushButton:checked{background:#10A466;border-color:#10A466;}"
    "QPushButton:hover{background:#454D53;}QPushButton:disabled{color:#7D858B;}"
    "QLabel{color:white;font-size:12px;font-weight:700;}"
    "QComboBox{background:#3C4348;color:white;border:1px solid #596168;border-radius:7px;padding:4px 7px;"
    "font-size:12px;}QComboBox QAbstractItemView{background:#2B3136;color:white;"
    "selection-background-color:#0B7A4B;selection-color:white;}";
const char *const SAVE_STYLE = "QPushButton{background:#0B7A4B;border-color:#10A466;}";

// The name is held by reference, so the table makes no copy of it; the buttons' handlers take
// their own.
struct ToolText {
    const QString &tool;
    const char *text;
};

// The tools in the order of their buttons; the toolbar's first.
const ToolText TOOLS[] = {
    {TOOL_SELECT, "선택"},     {TOOL_PEN, "펜"},      {TOOL_HIGHLIGHTER, "형광펜"}, {TOOL_ARROW, "화살표"},
    {TOOL_RECT, "사각형"},     {TOOL_ELLIPSE, "원"},  {TOOL_ERASER, "지우개"},      {TOOL_TEXT, "텍스트"},
    {TOOL_MOSAIC, "모자이크"}, {TOOL_BLUR, "흐리기"}, {TOOL_MARKER, "번호"},        {TOOL_CROP, "자르기"},
};

QPushButton *bar_button(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    // The keyboard stays with the editor: Enter saves, never presses a button.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(30);
    return button;
}

// `scale` brings the size from picture pixels to the view, so typed text has about the size it
// will have on the picture. The floor of 6 keeps it legible in a small view.
QFont text_input_font(int width, double scale)
{
    QFont font;
    font.setPixelSize(std::max(6, int(std::lround(text_pixel_size(width) * scale))));
    font.setBold(true);
    return font;
}

} // namespace

// The editor's document must exist by now, as the first size is taken from its crop.
EditorView::EditorView(ScreenshotEditor *editor) : QWidget(nullptr), _editor(editor)
{
    setMouseTracking(false);
    setCursor(Qt::CrossCursor);
    // Qt need not clear the background first, since paintEvent() covers the view with the picture.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    _resize_to_picture();
}

// Null while no text is being typed.
QLineEdit *EditorView::text_input() const
{
    return _text_input.data();
}

void EditorView::set_zoom(double zoom)
{
    // An open input has the place and font of the old zoom, so its text goes onto the picture
    // before the scale changes.
    finish_text(true);
    _zoom = std::clamp(zoom, 0.05, 8.0);
    _resize_to_picture();
}

void EditorView::_resize_to_picture()
{
    _shown = _editor->document().crop_rect();
    // _zoom counts screen pixels for one picture pixel, while widgets are measured in logical
    // pixels. A picture 1000 wide at zoom 1 on a screen of ratio 2 thus gets a view 500 wide.
    const double scale = _zoom / devicePixelRatioF();
    setFixedSize(std::max(1, int(std::lround(_shown.width() * scale))),
                 std::max(1, int(std::lround(_shown.height() * scale))));
    update();
}

// With ratio 2, zoom 0.5 and a crop starting at (100, 40), the view's point (10, 10) is the
// picture's (140, 80).
QPointF EditorView::to_picture(const QPointF &point) const
{
    return point * devicePixelRatioF() / _zoom + QPointF(_shown.topLeft());
}

// The inverse of to_picture(); a change to one needs the same change in the other.
QPointF EditorView::to_view(const QPointF &point) const
{
    return (point - QPointF(_shown.topLeft())) * _zoom / devicePixelRatioF();
}

void EditorView::paintEvent(QPaintEvent *event)
{
    EditorDocument &document = _editor->document();
    // A crop can come or go by drawing, undo or redo, none of which sets the view's size, so the
    // difference is noticed here.
    if (document.crop_rect() != _shown) {
        _resize_to_picture();
    }
    const QImage &picture = document.composed();
    QPainter painter(this);
    painter.setClipRegion(event->region());
    const double scale = _zoom / devicePixelRatioF();
    // At 1:1 every picture pixel is one pixel of the screen, unsmoothed.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(_zoom - 1.0) > 0.001);
    // From here on drawing is in picture pixels, with the crop's corner at the view's origin.
    // Marks can then be painted with their stored coordinates.
    painter.scale(scale, scale);
    painter.translate(-QPointF(_shown.topLeft()));
    painter.drawImage(_shown, picture, _shown);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The mark still being drawn is not part of the composed picture and goes on top of it.
    // Without one the painting is done.
    const std::optional<AnnotationItem> &current = document.model().current_item();
    if (!current)
        return;
    if (is_area_kind(current->kind)) {
        // The rectangle that will be mosaicked, blurred or kept.
        QPen pen(Qt::white, 1.5 / scale, Qt::DashLine);
        painter.setPen(pen);
        painter.setBrush(current->kind == TOOL_CROP ? QColor(16, 164, 102, 40) : QColor(0, 0, 0, 60));
        painter.drawRect(QRectF(current->start, current->end).normalized());
        painter.setPen(QPen(Qt::black, 1.5 / scale, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(current->start, current->end).normalized());
    } else {
        paint_annotation_item(painter, *current);
    }
}

void EditorView::mousePressEvent(QMouseEvent *event)
{
    // A press ends typing and keeps the text. With the text tool a left press does nothing more,
    // or it would open the next input at once; with other tools it goes on to act as usual.
    if (_text_input) {
        finish_text(true);
        if (event->button() == Qt::LeftButton && _editor->tool() == TOOL_TEXT)
            return;
    }
    AnnotationModel &model = _editor->document().model();
    if (event->button() == Qt::LeftButton && model.tool() == TOOL_SELECT) {
        // Taken in screen coordinates, because scrolling moves the view itself under the pointer.
        _pan_from = event->globalPosition().toPoint();
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (event->button() == Qt::LeftButton && model.tool() == TOOL_TEXT) {
        // Text skips the model's press(): the item is made in finish_text(), when its words are
        // known.
        _start_text(event->position());
        return;
    }
    const AnnotationModel::Outcome outcome = model.press(to_picture(event->position()), event->button());
    if (outcome.repaint) {
        update();
        emit changed();
    }
}

void EditorView::mouseMoveEvent(QMouseEvent *event)
{
    if (_pan_from) {
        const QPoint now = event->globalPosition().toPoint();
        const QPoint delta = now - *_pan_from;
        // Each move scrolls by the distance since the last one, not since the press.
        _pan_from = now;
        QScrollArea *scroll = _editor->_scroll;
        // Subtracting makes the picture follow the hand: dragging right lowers the bar's value and
        // brings the left part into view.
        scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->value() - delta.x());
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->value() - delta.y());
        return;
    }
    // changed() is left out here: the undo and redo buttons are refreshed on press and release,
    // not at every step of a stroke.
    if (_editor->document().model().move(to_picture(event->position()), event->buttons()).repaint)
        update();
}

void EditorView::mouseReleaseEvent(QMouseEvent *event)
{
    // The end of a pan stays out of the model, which was not told of its press either.
    if (_pan_from && event->button() == Qt::LeftButton) {
        _pan_from.reset();
        setCursor(Qt::OpenHandCursor);
        return;
    }
    if (_editor->document().model().release(event->button()).repaint) {
        update();
        emit changed();
    }
}

void EditorView::_start_text(const QPointF &at)
{
    const AnnotationModel &model = _editor->document().model();
    // Kept in picture pixels, so the finished text lands where the click was whatever the view
    // does meanwhile.
    _text_at = to_picture(at);
    _text_input = new QLineEdit(this);
    _text_input->setFrame(false);
    _text_input->setFont(text_input_font(model.line_width(), _zoom / devicePixelRatioF()));
    _text_input->setStyleSheet(QStringLiteral("QLineEdit{background:rgba(255,255,255,140);color:%1;"
                                              "border:1px dashed #10A466;padding:0;}")
                                   .arg(model.color().name()));
    _text_input->setPlaceholderText(QStringLiteral("텍스트 입력 후 Enter"));
    _text_input->setMinimumWidth(160);
    _text_input->adjustSize();
    _text_input->move(at.toPoint());
    // The input is the connection's context too, so the connection ends with it. The box grows
    // with its text, with 24 pixels to spare, and does not get narrower than 160.
    connect(_text_input, &QLineEdit::textChanged, _text_input, [input = _text_input] {
        input->resize(std::max(160, input->fontMetrics().horizontalAdvance(input->text()) + 24),
                      input->height());
    });
    _text_input->show();
    _text_input->setFocus(Qt::MouseFocusReason);
}

// Ends typing in one place for all callers: `keep` puts the text on the picture, otherwise it is
// dropped. Without an open input it does nothing, so callers need not check.
void EditorView::finish_text(bool keep)
{
    if (!_text_input)
        return;
    // The member is cleared before anything else happens, so a call that comes in while the focus
    // moves finds no input and returns.
    QLineEdit *input = _text_input;
    _text_input = nullptr;
    const QString text = input->text();
    input->hide();
    // Deletion waits for the event loop, because the call may come from a key press the input
    // itself is still handling.
    input->deleteLater();
    _editor->setFocus(Qt::OtherFocusReason);
    // Text of blanks alone makes no mark; other text is kept with the blanks around it.
    if (!keep || text.trimmed().isEmpty())
        return;
    AnnotationModel &model = _editor->document().model();
    AnnotationItem item;
    item.kind = TOOL_TEXT;
    item.start = _text_at;
    // Colour and width are those in force now, so a change made while typing still counts.
    item.color = model.color();
    item.width = model.line_width();
    item.text = text;
    model.add_item(std::move(item));
    update();
    emit changed();
}

ScreenshotEditor::ScreenshotEditor(const QImage &picture, qreal ratio, const QRect &source,
                                   const QMap<QString, QString> &tool_keys, QWidget *parent)
    : QWidget(parent, Qt::Window), _document(picture), _ratio(ratio > 0 ? ratio : 1.0)
{
    setWindowTitle(QStringLiteral("캡처 편집"));
    setAttribute(Qt::WA_DeleteOnClose, true);
    setFocusPolicy(Qt::StrongFocus);
    for (auto it = tool_keys.begin(); it != tool_keys.end(); ++it) {
        const QKeySequence keys(it.value(), QKeySequence::PortableText);
        // Tools without a key are left out, so they get no tooltip and _handle_key() does not
        // compare against them.
        if (!keys.isEmpty())
            _tool_keys.insert(it.key(), keys);
    }

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("EditorBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QString::fromUtf8(BAR_STYLE));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(5);
    // A button group is exclusive by default: checking one tool's button releases the one before.
    _group = new QButtonGroup(this);
    for (const ToolText &entry : TOOLS) {
        QPushButton *button = bar_button(QString::fromUtf8(entry.text), bar);
        button->setCheckable(true);
        const QKeySequence keys = _tool_keys.value(entry.tool);
        if (!keys.isEmpty())
            button->setToolTip(keys.toString(QKeySequence::NativeText));
        _group->addButton(button);
        _tool_buttons.insert(entry.tool, button);
        // The name is copied into the handler, which outlives this loop.
        connect(button, &QPushButton::clicked, this, [this, tool = entry.tool] { set_tool(tool); });
        row->addWidget(button);
        if (entry.tool == TOOL_ERASER || entry.tool == TOOL_CROP)
            row->addSpacing(8);
    }
    _color_button = bar_button(QStringLiteral("색상"), bar);
    connect(_color_button, &QPushButton::clicked, this, [this] {
        const QColor chosen =
            QColorDialog::getColor(_document.model().color(), this, QStringLiteral("펜 색상 선택"));
        // A cancelled dialog gives an invalid colour, and the old one stays.
        if (chosen.isValid())
            set_color(chosen);
    });
    row->addWidget(_color_button);
    row->addWidget(new QLabel(QStringLiteral("굵기"), bar));
    _width_combo = new QComboBox(bar);
    _width_combo->setFocusPolicy(Qt::NoFocus);
    _width_combo->addItems(
        {QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("6"), QStringLiteral("10")});
    // Chosen before the signal is connected, so no width is set while the window is half built;
    // set_line_width() below does it.
    _width_combo->setCurrentText(QStringLiteral("4"));
    connect(_width_combo, &QComboBox::currentTextChanged, this,
            [this](const QString &text) { set_line_width(text.toInt()); });
    row->addWidget(_width_combo);
    row->addSpacing(8);
    _undo_button = bar_button(QStringLiteral("↶ 되돌리기"), bar);
    _redo_button = bar_button(QStringLiteral("↷ 다시 실행"), bar);
    connect(_undo_button, &QPushButton::clicked, this, &ScreenshotEditor::undo);
    connect(_redo_button, &QPushButton::clicked, this, &ScreenshotEditor::redo);
    row->addWidget(_undo_button);
    row->addWidget(_redo_button);
    row->addStretch(1);
    QPushButton *fit = bar_button(QStringLiteral("맞춤"), bar);
    QPushButton *real = bar_button(QStringLiteral("1:1"), bar);
    fit->setToolTip(QStringLiteral("Ctrl+0"));
    real->setToolTip(QStringLiteral("Ctrl+1"));
    connect(fit, &QPushButton::clicked, this, &ScreenshotEditor::zoom_to_fit);
    connect(real, &QPushButton::clicked, this, &ScreenshotEditor::zoom_real_size);
    _zoom_label = new QLabel(bar);
    _zoom_label->setMinimumWidth(44);
    row->addWidget(_zoom_label);
    row->addWidget(fit);
    row->addWidget(real);
    row->addSpacing(8);
    QPushButton *pin = bar_button(QStringLiteral("화면에 고정"), bar);
    QPushButton *copy = bar_button(QStringLiteral("복사"), bar);
    QPushButton *save = bar_button(QStringLiteral("저장"), bar);
    pin->setToolTip(QStringLiteral("Ctrl+T"));
    copy->setToolTip(QStringLiteral("Ctrl+C"));
    save->setToolTip(QStringLiteral("Enter, Ctrl+S"));
    save->setStyleSheet(QString::fromUtf8(SAVE_STYLE));
    // These three hand out the picture and leave the window open; closing it takes a call to
    // finish().
    connect(pin, &QPushButton::clicked, this, [this] { emit pin_requested(result()); });
    connect(copy, &QPushButton::clicked, this, [this] { emit copy_requested(result()); });
    connect(save, &QPushButton::clicked, this, [this] { emit save_requested(result()); });
    row->addWidget(pin);
    row->addWidget(copy);
    row->addWidget(save);

    _scroll = new QScrollArea(this);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setAlignment(Qt::AlignCenter);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea{background:#2B3136;border:none;}"));
    _scroll->viewport()->setStyleSheet(QStringLiteral("background:#2B3136;"));
    _view = new EditorView(this);
    // The scroll area takes ownership of the view, which reaches back to _scroll when panning.
    _scroll->setWidget(_view);
    connect(_view, &EditorView::changed, this, &ScreenshotEditor::_sync);

    auto *hint = new QLabel(QStringLiteral("Enter 저장 · Ctrl+C 복사 · Esc 취소 · Ctrl+Z 되돌리기 · "
                                           "Ctrl+Shift+Z 다시 실행 · Ctrl+0 맞춤 · Ctrl+1 실제 크기"),
                            this);
    hint->setStyleSheet(QStringLiteral("background:#181C1F;color:#C9D1D6;padding:5px 12px;font-size:12px;"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(_scroll, 1);
    layout->addWidget(hint);

    // On the screen the picture came from, as large as that screen allows.
    QScreen *screen = QGuiApplication::screenAt(source.center());
    // No screen is found when the picture's centre lies on none, for instance after a monitor was
    // unplugged.
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        // A fortieth is left free on each side: an area of 1920 x 1080 gives a window of 1824 x
        // 1026.
        setGeometry(
            area.adjusted(area.width() / 40, area.height() / 40, -area.width() / 40, -area.height() / 40));
    }
    // These calls use the view, the tool buttons, the colour button and the width list, so they
    // have to come after all of them are made.
    set_tool(TOOL_RECT);
    set_color(_document.model().color());
    set_line_width(4);
    // The real size when it fits, else the whole picture in view.
    _view->set_zoom(1.0);
    // The scroll area is not laid out yet, so the window's size is used, with 110 pixels of height
    // set aside for the bars.
    if (_view->width() > geometry().width() - 20 || _view->height() > geometry().height() - 110)
        zoom_to_fit();
    _sync();
}

void ScreenshotEditor::set_tool(const QString &tool)
{
    // Typed text is put on the picture before the model changes tools.
    _view->finish_text(true);
    _document.model().set_tool(tool);
    // Needed when the tool was chosen by key. setChecked() does not emit clicked(), so this does
    // not call back into set_tool().
    if (QPushButton *button = _tool_buttons.value(tool))
        button->setChecked(true);
    _view->setCursor(tool == TOOL_SELECT ? Qt::OpenHandCursor
                     : tool == TOOL_TEXT ? Qt::IBeamCursor
                                         : Qt::CrossCursor);
    _view->update();
}

void ScreenshotEditor::set_color(const QColor &color)
{
    _document.model().set_color(color);
    // Read back from the model, so the button shows the colour the model really holds.
    const QColor chosen = _document.model().color();
    // The label turns black on light colours: yellow has a grey value of 215 and gets black, pure
    // red has 87 and gets white.
    _color_button->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;}")
                                     .arg(chosen.name(), qGray(chosen.rgb()) > 150
                                                             ? QStringLiteral("black")
                                                             : QStringLiteral("white")));
}

void ScreenshotEditor::set_line_width(int width)
{
    _document.model().set_line_width(width);
    const QString text = QString::number(_document.model().line_width());
    // Comparing first stops the round trip in which the list's signal calls this method again. A
    // width that is not in the list leaves the list as it stands.
    if (_width_combo->currentText() != text && _width_combo->findText(text) >= 0)
        _width_combo->setCurrentText(text);
}

void ScreenshotEditor::undo()
{
    // Text still being typed is dropped, not added, or the undo would just take that text away
    // again.
    _view->finish_text(false);
    if (_document.model().undo()) {
        _view->update();
        _sync();
    }
}

void ScreenshotEditor::redo()
{
    // Adding the typed text here would put a new mark into the history just before the redo.
    _view->finish_text(false);
    if (_document.model().redo()) {
        _view->update();
        _sync();
    }
}

void ScreenshotEditor::zoom_to_fit()
{
    const QRect shown = _document.crop_rect();
    // Before the window is shown its parts have no size yet: the room is
    // the window's less its bars.
    QSize room = _scroll->viewport()->size();
    if (!isVisible() || room.width() < 100 || room.height() < 100)
        room = size() - QSize(8, 110);
    const double ratio = _view->devicePixelRatioF();
    // The smaller of the two ratios lets both sides fit, and 1.0 keeps small pictures from being
    // enlarged. A picture of 3840 x 2160 in a room of 1816 x 916 at ratio 1 gives 0.47 and 0.42,
    // so 0.42 is used.
    const double zoom = std::min({1.0, (room.width() - 4) * ratio / std::max(1, shown.width()),
                                  (room.height() - 4) * ratio / std::max(1, shown.height())});
    _view->set_zoom(zoom);
    _sync();
}

void ScreenshotEditor::zoom_real_size()
{
    _view->set_zoom(1.0);
    _sync();
}

// Must run after whatever changes the history or the zoom, since the buttons and the label do not
// follow them by themselves.
void ScreenshotEditor::_sync()
{
    _undo_button->setEnabled(_document.model().can_undo());
    _redo_button->setEnabled(_document.model().can_redo());
    _zoom_label->setText(QStringLiteral("%1%").arg(std::lround(_view->zoom() * 100)));
}

void ScreenshotEditor::finish()
{
    // Set before close(), or closeEvent() would take this for the user's wish to discard. The
    // window deletes itself once closed.
    _finished = true;
    close();
}

// Asks only when there are marks to lose, a crop included. Text still being typed is dropped first
// and does not count as one.
void ScreenshotEditor::request_discard()
{
    _view->finish_text(false);
    if (_document.marked()) {
        QMessageBox question(QMessageBox::Question, QStringLiteral("편집 취소"),
                             QStringLiteral("그린 내용을 버리고 캡처를 저장하지 않을까요?"),
                             QMessageBox::Discard | QMessageBox::Cancel, this);
        question.button(QMessageBox::Discard)->setText(QStringLiteral("버리기"));
        question.button(QMessageBox::Cancel)->setText(QStringLiteral("계속 편집"));
        // Enter keeps the work; throwing it away takes a deliberate choice.
        question.setDefaultButton(QMessageBox::Cancel);
        if (question.exec() != QMessageBox::Discard)
            return;
    }
    // Lets a later close() through without asking again. This method does not close the window
    // itself.
    _finished = true;
    emit discarded();
}

// Finds the action for a key and returns whether there is one; `perform` decides whether it also
// runs. event() asks without running and keyPressEvent() runs, so both agree on which keys are the
// editor's.
bool ScreenshotEditor::_handle_key(QKeyEvent *event, bool perform)
{
    const QKeyCombination combination = event->keyCombination();
    // Keys of the number pad carry a modifier of their own; without removing it, the pad's Enter
    // would not match.
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers() & ~Qt::KeypadModifier;
    const int key = combination.key();
    const auto is = [&](Qt::KeyboardModifiers wanted, int wanted_key) {
        return modifiers == wanted && key == wanted_key;
    };
    std::function<void()> action;
    if (is(Qt::NoModifier, Qt::Key_Return) || is(Qt::NoModifier, Qt::Key_Enter) ||
        is(Qt::ControlModifier, Qt::Key_S))
        action = [this] { emit save_requested(result()); };
    else if (is(Qt::ControlModifier, Qt::Key_C))
        action = [this] { emit copy_requested(result()); };
    else if (is(Qt::ControlModifier, Qt::Key_T))
        action = [this] { emit pin_requested(result()); };
    else if (is(Qt::NoModifier, Qt::Key_Escape))
        action = [this] { request_discard(); };
    else if (is(Qt::ControlModifier, Qt::Key_Z))
        action = [this] { undo(); };
    else if (is(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z) || is(Qt::ControlModifier, Qt::Key_Y))
        action = [this] { redo(); };
    else if (is(Qt::ControlModifier, Qt::Key_0))
        action = [this] { zoom_to_fit(); };
    else if (is(Qt::ControlModifier, Qt::Key_1))
        action = [this] { zoom_real_size(); };
    else {
        // The tools' keys are looked up last, so a key that is also one of the fixed ones above
        // keeps its fixed meaning. If two tools share a key, the later entry wins.
        const QKeySequence pressed(QKeyCombination(modifiers, Qt::Key(key)));
        for (auto it = _tool_keys.begin(); it != _tool_keys.end(); ++it)
            if (it.value() == pressed)
                action = [this, tool = it.key()] { set_tool(tool); };
    }
    if (!action)
        return false;
    if (perform)
        action();
    return true;
}

bool ScreenshotEditor::event(QEvent *event)
{
    // The editor's keys come before any shortcut of the program.
    if (event->type() == QEvent::ShortcutOverride && _handle_key(static_cast<QKeyEvent *>(event), false)) {
        // An accepted override makes Qt deliver the key as an ordinary press instead of triggering
        // a shortcut. The action then runs once, from keyPressEvent().
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ScreenshotEditor::keyPressEvent(QKeyEvent *event)
{
    // This has to come before _handle_key(), where Enter would save the picture and Esc would ask
    // to discard it.
    if (QLineEdit *input = _view->text_input()) {
        // Typing: Enter puts the text on the picture, Esc drops it.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
            event->key() == Qt::Key_Escape) {
            _view->finish_text(event->key() != Qt::Key_Escape);
            event->accept();
            return;
        }
        Q_UNUSED(input);
    }
    if (_handle_key(event, true)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ScreenshotEditor::closeEvent(QCloseEvent *event)
{
    // Closing the window is Esc.
    if (!_finished) {
        // The window stays open unless the user agrees. Agreeing sets _finished, and the next
        // close event passes.
        event->ignore();
        request_discard();
        return;
    }
    QWidget::closeEvent(event);
}

} // namespace tkl
