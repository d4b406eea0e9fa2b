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

    const QColor &current_color() const { return current_color_; }
    // Tool name -> its checkable button.
    const QMap<QString, QPushButton *> &tool_buttons() const { return tool_buttons_; }
    QButtonGroup *group() const { return group_; }
    QPushButton *color_button() const { return color_button_; }
    QComboBox *width_combo() const { return width_combo_; }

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

    QColor current_color_;
    QMap<QString, QPushButton *> tool_buttons_;
    QButtonGroup *group_ = nullptr;
    QPushButton *color_button_ = nullptr;
    QComboBox *width_combo_ = nullptr;
};

} // namespace tkl
