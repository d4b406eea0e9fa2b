// MainWindow: the screenshot editor between the grab and the saved file,
// and the pictures pinned to the screen.
#include "main/main_window.h"

#include "editor/pin_window.h"
#include "editor/screenshot_editor.h"
#include "main/command_errors.h"
#include "platform/background.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

namespace tkl
{
namespace
{

// The tool shortcuts of the settings, by tool name.
QMap<QString, QString> editor_tool_keys(const ShortcutMap &shortcuts)
{
    QMap<QString, QString> keys;
    for (const QString &tool : annotation_tool_names()) {
        // A tool's action is "tool_" plus its name, so "pen" is looked up as "tool_pen". The
        // default counts only when the settings don't hold the action at all.
        const QString action = QStringLiteral("tool_") + tool;
        const QString text =
            shortcuts.contains(action) ? shortcuts.value(action) : default_shortcuts().value(action);
        // A tool with an empty text is left out of the map, so the editor gets no key for it.
        if (!text.isEmpty())
            keys.insert(tool, text);
    }
    return keys;
}

} // namespace

// The result can be null, so callers must test it as the methods below test _editor.
ScreenshotEditor *MainWindow::screenshot_editor() const
{
    return _editor.data();
}

// Puts the grabbed picture in a new editor and ties its four requests (save, copy, discard, pin)
// to this window. The captures are by value because they outlive the call and its shot reference.
void MainWindow::_open_editor(const GrabbedShot &shot)
{
    // _editor holds one editor, so an earlier one is finished before the pointer is replaced.
    if (_editor)
        _editor->finish();
    // Picture pixels per logical unit: an image 2880 wide grabbed from a rect 1440 wide gives 2.0.
    // An empty rect gives 1.0 instead of a division by zero.
    const qreal ratio = shot.rect.width() > 0 ? qreal(shot.image.width()) / shot.rect.width() : 1.0;
    auto *editor =
        new ScreenshotEditor(shot.image, ratio, shot.rect, editor_tool_keys(_settings.shortcuts), this);
    _editor = editor;
    const QRect source = shot.rect;
    // Enter does with the picture what the capture that grabbed it asked for,
    // even if another capture starts meanwhile.
    const QString after = _capture_after;
    connect(editor, &ScreenshotEditor::save_requested, this,
            [this, after](const QImage &picture) { _save_edited(picture, after); });
    connect(editor, &ScreenshotEditor::copy_requested, this, [this](const QImage &picture) {
        QGuiApplication::clipboard()->setImage(picture);
        _close_editor(QStringLiteral("● 클립보드에 복사했습니다 (파일은 저장하지 않았습니다)"));
        _report(QStringLiteral("capture"), CommandReport::Status::cancelled,
                QStringLiteral("편집한 캡처를 저장하지 않고 클립보드에 복사했습니다."));
    });
    // Copy and discard both report "cancelled", since neither leaves a file behind.
    connect(editor, &ScreenshotEditor::discarded, this, [this] {
        _close_editor(QStringLiteral("● 캡처를 저장하지 않았습니다"));
        _report(QStringLiteral("capture"), CommandReport::Status::cancelled,
                QStringLiteral("편집을 취소해 캡처를 저장하지 않았습니다."));
    });
    // Pinning leaves the editor open. The crop is in picture pixels and the screen position in
    // logical ones: a crop starting at 300 with ratio 2.0 moves the pin 150 right of the grab's
    // left edge.
    connect(editor, &ScreenshotEditor::pin_requested, this, [this, editor, source](const QImage &picture) {
        const QRect crop = editor->document().crop_rect();
        const QPoint offset(qRound(crop.left() / editor->picture_ratio()),
                            qRound(crop.top() / editor->picture_ratio()));
        pin_picture(picture, editor->picture_ratio(), source.topLeft() + offset);
    });
    editor->show();
    editor->raise();
    editor->activateWindow();
    editor->setFocus(Qt::ActiveWindowFocusReason);
}

void MainWindow::_save_edited(const QImage &picture, const QString &after)
{
    if (!_editor)
        return;
    if (after == QLatin1String(AFTER_CAPTURE_COPY_ONLY)) {
        // No file: as a plain capture to the clipboard.
        _editor->finish();
        _show_in_place();
        _deliver_screenshot({{}, picture.width(), picture.height(), picture}, after);
        return;
    }
    // One save at a time: the editor waits for it.
    _editor->setEnabled(false);
    // Filled by the background step and read by the step after it; saved has meaning only while
    // error is empty.
    struct Outcome {
        CaptureResult saved;
        std::optional<QString> error;
    };
    // Shared, because both callbacks run after this function has returned and must see the same
    // object.
    auto outcome = std::make_shared<Outcome>();
    // The settings are read before the work starts, so changing them meanwhile doesn't affect this
    // save.
    const QString folder = save_dir();
    const QString format = _settings.image_format;
    const int quality = _settings.image_quality;
    platform::run_in_background(
        this,
        [=] {
            outcome->error = error_message_of([&] {
                outcome->saved = save_image(picture, folder, format, quality, QDateTime::currentDateTime());
            });
        },
        [this, outcome, after] {
            if (outcome->error) {
                // The picture is kept in the editor: another try, a copy, or Esc.
                if (_editor) {
                    // Undoes the setEnabled(false) above; without it the kept picture could not be
                    // saved again.
                    _editor->setEnabled(true);
                    QMessageBox::critical(_editor, QStringLiteral("캡처 오류"), *outcome->error);
                    _editor->setFocus();
                }
                return;
            }
            if (_editor)
                _editor->finish();
            _show_in_place();
            _deliver_screenshot(outcome->saved, after);
        });
}

void MainWindow::_close_editor(const QString &status)
{
    if (_editor)
        _editor->finish();
    _show_in_place();
    _set_status(status);
    _status_timer->start(1800);
}

// Pins a picture file in the middle of the window's screen, at one picture pixel per device pixel.
void MainWindow::pin_file(const QString &path)
{
    // A reader rather than QImage(path), as it can tell why the file failed to load.
    QImageReader reader(path);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        QMessageBox::warning(this, QStringLiteral("화면에 고정"),
                             QStringLiteral("이미지를 열 수 없습니다: %1\n%2")
                                 .arg(QDir::toNativeSeparators(path), reader.errorString()));
        return;
    }
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    // 1920 x 1080 pixels at ratio 1.5 take 1280 x 720 logical units. In an area 1920 wide that
    // leaves 320 on the left; a picture larger than the area starts at its corner, as max() stops
    // negative offsets.
    const QSize logical = (QSizeF(picture.size()) / ratio).toSize();
    const QPoint at(area.left() + std::max(0, (area.width() - logical.width()) / 2),
                    area.top() + std::max(0, (area.height() - logical.height()) / 2));
    pin_picture(picture, ratio, at);
}

// No parent is passed and no pointer kept, so this window has no hold on the pin afterwards.
void MainWindow::pin_picture(const QImage &picture, qreal ratio, const QPoint &at)
{
    auto *pin = new PinWindow(picture, ratio, at);
    pin->show();
    pin->raise();
    pin->activateWindow();
    pin->setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace tkl
