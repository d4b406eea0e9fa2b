#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace tkl
{

struct Settings;

// Edits the save folder, the screenshot format and quality, the recording
// frame rate, the capture delay, the recording countdown, what a screenshot
// becomes, the tray and the save notice of a settings record; Save writes
// them to the record and its file.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    SettingsDialog(Settings &settings, QWidget *parent = nullptr);

    // The folder button's slot: picks a folder for the label.
    void choose_dir();
    // The Save button's slot. When the file can't be written the record is
    // put back as it was, a box says why, and the dialog stays open.
    void save();

    QLabel *dir_label = nullptr;
    QPushButton *dir_button = nullptr;
    QComboBox *format_combo = nullptr;
    QSpinBox *quality_spin = nullptr;
    QSpinBox *fps_spin = nullptr;
    QComboBox *delay_combo = nullptr;
    QCheckBox *countdown_check = nullptr;
    QSpinBox *countdown_spin = nullptr;
    QComboBox *after_combo = nullptr;
    QCheckBox *tray_check = nullptr;
    QLabel *tray_note = nullptr; // why the tray switch is off, where the desktop has no tray
    QCheckBox *notice_check = nullptr;
    QCheckBox *edit_check = nullptr;
    QDialogButtonBox *buttons = nullptr;

    // Whether the desktop has a tray; the tray switch is offered only then.
    // Taken from the system unless set before the dialog is made (tests).
    static std::optional<bool> tray_available_override;

protected:
    // Enter in a number field with a number out of range is answered before
    // the field puts its last valid value back.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Sizes the dialog to its content, within its screen.
    void _fit_to_screen();
    // Warns when a number field holds no number of its range; true when it does.
    bool _acceptable(QSpinBox *spin);
    Settings &_settings;
};

// Runs the settings dialog modally over `parent`; true when it was saved.
bool run_settings_dialog(QWidget *parent, Settings &settings);

// The texts of the help and the about boxes.
QString help_text();
QString about_text();

// The help box "도움말" and the about box "정보".
void show_help_box(QWidget *parent);
void show_info_box(QWidget *parent);

} // namespace tkl
