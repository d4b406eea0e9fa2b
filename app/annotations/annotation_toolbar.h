#pragma once

#include <QColor>
#include <QFrame>
#include <QList>
#include <QMap>
#include <QRect>

class QButtonGroup;
class QComboBox;
class QGridLayout;
class QLayout;
class QPushButton;

namespace tkl
{

// Black or white, whichever reads better on `background` (at least 4.5:1 for
// every opaque colour).
QColor readable_text_color(const QColor &background);

// WCAG contrast ratio of two opaque colours, 1 to 21.
double contrast_ratio(const QColor &a, const QColor &b);

// Where a window of `size` goes so that it stays out of `keep_clear` and inside
// `area`, as near `anchor` as it can: beside, above or below `keep_clear`,
// `gap` pixels off it. When no place in `area` is clear, the one that covers
// the least of `keep_clear`.
QPoint position_outside(const QSize &size, const QRect &keep_clear, const QRect &area, const QPoint &anchor,
                        int gap = 12);

// The floating panel for the annotation tool, colour and width, undo and clear.
// It only emits signals; the recording overlay wires them to the canvas.
class AnnotationToolbar : public QFrame
{
    Q_OBJECT

public:
    explicit AnnotationToolbar(QWidget *parent = nullptr);

    const QColor &current_color() const { return _current_color; }
    // Tool name -> its checkable button.
    const QMap<QString, QPushButton *> &tool_buttons() const { return _tool_buttons; }
    QButtonGroup *group() const { return _group; }
    QPushButton *color_button() const { return _color_button; }
    QComboBox *width_combo() const { return _width_combo; }

    // Runs the colour dialog; a confirmed colour becomes current and is emitted.
    void choose_color();

    // The rectangle being recorded, which the toolbar's popups (the colour
    // dialog, the width list) stay out of, and the screen area they stay in.
    void set_keep_clear(const QRect &keep_clear, const QRect &area);
    // Lays the panel out in one column, or in two when one would be taller
    // than `height`.
    void fit_height(int height);
    int columns() const { return _columns; }

signals:
    void tool_selected(const QString &tool);
    void color_selected(const QColor &color);
    void width_selected(int width);
    void undo_requested();
    void clear_requested();

protected:
    // Paints the style sheet's background, which a translucent window does not get by itself.
    void paintEvent(QPaintEvent *event) override;

private:
    void _sync_tool_styles();
    void _style_color_button();
    void _arrange(int columns);
    // Moves a shown popup window out of the recorded rectangle.
    void _keep_out_of_recording(QWidget *popup) const;

    // The panel's rows from top to bottom: a widget or a layout each.
    struct Row {
        QWidget *widget = nullptr;
        QLayout *layout = nullptr;
    };
    QList<Row> _rows;
    QGridLayout *_grid = nullptr;
    int _columns = 0;
    QRect _keep_clear;
    QRect _popup_area;

    QColor _current_color;
    QMap<QString, QPushButton *> _tool_buttons;
    QButtonGroup *_group = nullptr;
    QPushButton *_color_button = nullptr;
    QComboBox *_width_combo = nullptr;
};

} // namespace tkl
