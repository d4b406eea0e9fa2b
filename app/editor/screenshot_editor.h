#pragma once

#include "editor/editor_document.h"

#include <QKeySequence>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <optional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace tkl
{

class ScreenshotEditor;

// The picture being marked up, drawn at the editor's zoom. Mouse drags make
// marks through the document's annotation model.
class EditorView : public QWidget
{
    Q_OBJECT

public:
    explicit EditorView(ScreenshotEditor *editor);

    // Picture pixels per device pixel: 1 shows the picture at its real size.
    double zoom() const { return _zoom; }
    void set_zoom(double zoom);
    // The picture point under a point of the view, and back.
    QPointF to_picture(const QPointF &point) const;
    QPointF to_view(const QPointF &point) const;

    // The text being typed, if any.
    QLineEdit *text_input() const;
    // Ends the typing: its text becomes a mark when `keep` and not empty.
    void finish_text(bool keep);

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void _start_text(const QPointF &at);
    void _resize_to_picture();

    ScreenshotEditor *_editor;
    double _zoom = 1.0;
    QRect _shown; // the part of the picture shown (the crop)
    QPointer<QLineEdit> _text_input;
    QPointF _text_at;
    // A drag with the select tool scrolls the picture.
    std::optional<QPoint> _pan_from;
};

// The editor a screenshot opens in before it is saved: the picture on the
// screen it was taken from, the drawing tools, mosaic, blur, numbered
// markers, text and crop, undo and redo. Enter or Ctrl+S asks for saving,
// Ctrl+C for copying, Esc discards (asking first when something was drawn).
// It only asks: the owner saves, copies and closes it.
class ScreenshotEditor : public QWidget
{
    Q_OBJECT

public:
    // `picture` in device pixels, `ratio` the device pixel ratio of the screen
    // it came from, `source` the grabbed rectangle in desktop coordinates;
    // `tool_keys` maps tool names to key sequences in portable text.
    ScreenshotEditor(const QImage &picture, qreal ratio, const QRect &source,
                     const QMap<QString, QString> &tool_keys, QWidget *parent = nullptr);

    EditorDocument &document() { return _document; }
    EditorView *view() const { return _view; }
    qreal picture_ratio() const { return _ratio; }
    const QString &tool() const { return _document.model().tool(); }
    void set_tool(const QString &tool);
    void set_color(const QColor &color);
    void set_line_width(int width);
    void undo();
    void redo();
    // Zoom so that the whole picture fits, or its real size.
    void zoom_to_fit();
    void zoom_real_size();
    // The picture as it will be saved.
    QImage result() { return _document.output(); }

    // Closes the editor once its owner is done with the picture.
    void finish();
    // Asks for discarding: at once without marks, after a question with them.
    void request_discard();

    QPushButton *tool_button(const QString &tool) const { return _tool_buttons.value(tool); }

signals:
    void save_requested(const QImage &picture);
    void copy_requested(const QImage &picture);
    void pin_requested(const QImage &picture);
    void discarded();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    friend class EditorView;
    // The editor's action for a key, or nothing.
    bool _handle_key(QKeyEvent *event, bool perform);
    void _sync();

    EditorDocument _document;
    qreal _ratio;
    QMap<QString, QKeySequence> _tool_keys;
    EditorView *_view = nullptr;
    QScrollArea *_scroll = nullptr;
    QButtonGroup *_group = nullptr;
    QMap<QString, QPushButton *> _tool_buttons;
    QPushButton *_color_button = nullptr;
    QComboBox *_width_combo = nullptr;
    QPushButton *_undo_button = nullptr;
    QPushButton *_redo_button = nullptr;
    QLabel *_zoom_label = nullptr;
    bool _finished = false;
};

} // namespace tkl
