#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace tkl
{

struct Settings;

// Edits the save folder, the screenshot format and the recording frame rate
// of a settings record; Save writes them to the record and its file.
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
    QSpinBox *fps_spin = nullptr;
    QCheckBox *edit_check = nullptr;
    QDialogButtonBox *buttons = nullptr;

protected:
    // Enter in the FPS field with a number out of range is answered before
    // the field puts its last valid value back.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Warns when the FPS field holds no number of its range; true when it does.
    bool _fps_acceptable();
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
