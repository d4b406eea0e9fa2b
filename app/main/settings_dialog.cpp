#include "main/settings_dialog.h"

#include "config/paths.h"
#include "config/settings.h"
#include "platform/error.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <iterator>

namespace tkl
{

SettingsDialog::SettingsDialog(Settings &settings, QWidget *parent) : QDialog(parent), _settings(settings)
{
    setWindowTitle(QStringLiteral("환경설정"));
    resize(520, 360);

    auto *form = new QFormLayout(this);

    auto *dir_row = new QHBoxLayout();
    dir_label = new QLabel(settings.save_dir, this);
    dir_button = new QPushButton(QStringLiteral("저장 폴더 선택"), this);
    dir_row->addWidget(dir_label, 1);
    dir_row->addWidget(dir_button);
    form->addRow(QStringLiteral("저장 위치"), dir_row);

    format_combo = new QComboBox(this);
    format_combo->addItems({QStringLiteral("PNG"), QStringLiteral("JPG")});
    format_combo->setCurrentIndex(std::max(0, format_combo->findText(settings.image_format)));
    form->addRow(QStringLiteral("이미지 형식"), format_combo);

    fps_spin = new QSpinBox(this);
    fps_spin->setRange(15, 60);
    fps_spin->setSingleStep(1);
    fps_spin->setValue(settings.fps);
    form->addRow(QStringLiteral("녹화 FPS"), fps_spin);

    edit_check = new QCheckBox(QStringLiteral("캡처 후 편집"), this);
    edit_check->setChecked(settings.edit_after_capture);
    edit_check->setToolTip(QStringLiteral("캡처한 이미지를 저장하기 전에 편집기에서 표시를 더합니다"));
    form->addRow(QString(), edit_check);

    buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    // The standard buttons, named in Korean whatever the system's language.
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("저장"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("취소"));
    form->addRow(buttons);

    fps_spin->setToolTip(QStringLiteral("15에서 60 사이"));
    // Enter saves, from whichever field it is pressed in.
    dir_button->setAutoDefault(false);
    buttons->button(QDialogButtonBox::Save)->setDefault(true);
    // Focus starts on the first field and Tab goes down the form.
    QWidget *order[] = {dir_button,
                        format_combo,
                        fps_spin,
                        edit_check,
                        buttons->button(QDialogButtonBox::Save),
                        buttons->button(QDialogButtonBox::Cancel)};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    dir_button->setFocus();
    fps_spin->installEventFilter(this);

    connect(dir_button, &QPushButton::clicked, this, &SettingsDialog::choose_dir);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void SettingsDialog::choose_dir()
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("저장 폴더"), dir_label->text());
    if (!folder.isEmpty())
        dir_label->setText(folder);
}

bool SettingsDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == fps_spin && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !_fps_acceptable())
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool SettingsDialog::_fps_acceptable()
{
    // A number outside the range (or a half-typed one) is not silently
    // replaced by the last valid value.
    if (fps_spin->hasAcceptableInput())
        return true;
    QMessageBox::warning(this, QStringLiteral("설정 확인"),
                         QStringLiteral("녹화 FPS는 %1에서 %2 사이의 정수로 입력해주세요.")
                             .arg(fps_spin->minimum())
                             .arg(fps_spin->maximum()));
    fps_spin->setFocus();
    fps_spin->selectAll();
    return false;
}

void SettingsDialog::save()
{
    if (!_fps_acceptable())
        return;
    fps_spin->interpretText();
    const Settings before = _settings;
    _settings.save_dir = dir_label->text();
    _settings.image_format = format_combo->currentText();
    _settings.fps = fps_spin->value();
    _settings.edit_after_capture = edit_check->isChecked();
    try {
        _settings.save();
    } catch (const Error &error) {
        _settings = before;
        QMessageBox::critical(
            this, QStringLiteral("설정 저장 실패"),
            QStringLiteral("설정을 저장하지 못했습니다. 다른 저장 위치를 고르거나 취소하세요.\n\n") +
                error.message());
        return;
    }
    accept();
}

bool run_settings_dialog(QWidget *parent, Settings &settings)
{
    SettingsDialog dialog(settings, parent);
    return dialog.exec() == QDialog::Accepted;
}

QString help_text()
{
    return QStringLiteral(
        "캡처한 이미지는 저장과 동시에 클립보드에 복사됩니다.\n\n"
        "창 캡처·녹화는 목록 대신 대상 창의 윗부분에 마우스를 올리세요. "
        "빨간 테두리가 표시되면 클릭하면 됩니다.\n\n"
        "녹화 중에는 선택 영역의 빨간 테두리가 유지됩니다. "
        "녹화 영역 바깥 도구 막대에서 펜·형광펜·화살표·사각형·원·지우개를 사용할 수 있습니다. "
        "선택 모드로 바꾸면 아래 프로그램을 다시 조작할 수 있습니다. "
        "녹화 중지 버튼을 누르거나 오른쪽 클릭 메뉴에서 종료하세요.");
}

QString about_text()
{
    return QStringLiteral("TarnwickLabQK\n버전: ") + QLatin1String(VERSION) +
           QStringLiteral("\n\n화면 캡처 · 녹화 프로그램");
}

void show_help_box(QWidget *parent)
{
    QMessageBox::information(parent, QStringLiteral("도움말"), help_text());
}

void show_info_box(QWidget *parent)
{
    QMessageBox::information(parent, QStringLiteral("정보"), about_text());
}

} // namespace tkl
