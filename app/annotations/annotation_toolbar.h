#pragma once

#include <QColor>
#include <QFrame>
#include <QMap>

class QButtonGroup;
class QComboBox;
class QPushButton;

namespace tkl
{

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

    QColor _current_color;
    QMap<QString, QPushButton *> _tool_buttons;
    QButtonGroup *_group = nullptr;
    QPushButton *_color_button = nullptr;
    QComboBox *_width_combo = nullptr;
};

} // namespace tkl
