#include "main/settings_dialog.h"

#include "config/paths.h"
#include "config/settings.h"
#include "main/main_window.h"
#include "main/widget_kit.h"
#include "platform/error.h"
#include "platform_bundle/desktop_notifier.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace tkl
{

namespace
{

// The capture delays offered, in seconds.
constexpr int DELAY_CHOICES[] = {0, 3, 5, 10};

QString delay_text(int seconds)
{
    return seconds == 0 ? QStringLiteral("없음") : QStringLiteral("%1초").arg(seconds);
}

// The after-capture choices, as shown and as stored.
const std::pair<const char *, const char *> AFTER_CHOICES[] = {
    {"저장 후 클립보드 복사", AFTER_CAPTURE_SAVE_AND_COPY},
    {"저장만", AFTER_CAPTURE_SAVE_ONLY},
    {"클립보드에만 복사", AFTER_CAPTURE_COPY_ONLY},
};

// A scroll area that asks for the whole of its content, so that the dialog
// is as large as its fields where the screen allows; it can still be made
// smaller, and then scrolls up and down.
class FittingScrollArea : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override
    {
        const int frame = 2 * frameWidth();
        if (!widget())
            return QScrollArea::sizeHint();
        return widget()->sizeHint() + QSize(frame, frame);
    }
    QSize minimumSizeHint() const override
    {
        // As wide as the fields need (there is no sideways scrolling), and
        // short enough for any screen.
        const int frame = 2 * frameWidth();
        const int width = widget() ? widget()->minimumSizeHint().width() : 0;
        return {width + frame + verticalScrollBar()->sizeHint().width(), 120};
    }
};

// The save folder: the whole path where there is room, else with its middle
// left out (shown whole on hover); its text is always the whole path.
class PathLabel : public QLabel
{
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override
    {
        QSize size = QLabel::minimumSizeHint();
        size.setWidth(std::min(size.width(), fontMetrics().averageCharWidth() * MIN_PATH_CHARS));
        return size;
    }

protected:
    void paintEvent(QPaintEvent * /*event*/) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown(area.width()),
                              foregroundRole());
    }
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip && shown(contentsRect().width()) != text()) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(),
                               QDir::toNativeSeparators(text()), this);
            return true;
        }
        return QLabel::event(event);
    }

private:
    static constexpr int MIN_PATH_CHARS = 16;
    QString shown(int width) const { return fontMetrics().elidedText(text(), Qt::ElideMiddle, width); }
};

// What each number field is called in its warning, with its particle.
QString field_name(const QSpinBox *spin)
{
    return spin->property("field_name").toString();
}

} // namespace

std::optional<bool> SettingsDialog::tray_available_override;

SettingsDialog::SettingsDialog(Settings &settings, QWidget *parent) : QDialog(parent), _settings(settings)
{
    setWindowTitle(QStringLiteral("환경설정"));
    setStyleSheet(dialog_style_sheet());

    // The fields on a white card; it scrolls where the screen is too short
    // for it, and the buttons stay below it.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(16);
    auto *scroll = new FittingScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the fields, which it brings into view
    auto *card = new QFrame(scroll);
    card->setObjectName(QLatin1String(DIALOG_CARD));
    auto *form = new QFormLayout(card);
    form->setContentsMargins(22, 18, 22, 18);
    form->setHorizontalSpacing(22);
    form->setVerticalSpacing(12);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);

    auto *dir_row = new QHBoxLayout();
    dir_label = new PathLabel(settings.save_dir, this);
    set_note(dir_label);
    dir_button = new QPushButton(QStringLiteral("저장 폴더 선택"), this);
    dir_row->addWidget(dir_label, 1);
    dir_row->addWidget(dir_button);
    form->addRow(QStringLiteral("저장 위치"), dir_row);

    format_combo = new QComboBox(this);
    format_combo->addItems({QStringLiteral("PNG"), QStringLiteral("JPG")});
    format_combo->setCurrentIndex(std::max(0, format_combo->findText(settings.image_format)));
    form->addRow(QStringLiteral("이미지 형식"), format_combo);

    quality_spin = new QSpinBox(this);
    quality_spin->setRange(1, 100);
    quality_spin->setValue(settings.image_quality);
    quality_spin->setProperty("field_name", QStringLiteral("이미지 품질은"));
    quality_spin->setToolTip(QStringLiteral("1에서 100 사이 (JPG로 저장할 때만 쓰입니다)"));
    form->addRow(QStringLiteral("이미지 품질 (JPEG)"), quality_spin);

    fps_spin = new QSpinBox(this);
    fps_spin->setRange(15, 60);
    fps_spin->setSingleStep(1);
    fps_spin->setValue(settings.fps);
    fps_spin->setProperty("field_name", QStringLiteral("녹화 FPS는"));
    form->addRow(QStringLiteral("녹화 FPS"), fps_spin);

    delay_combo = new QComboBox(this);
    for (const int seconds : DELAY_CHOICES)
        delay_combo->addItem(delay_text(seconds), seconds);
    // A delay written into the file by hand is shown as it is.
    if (delay_combo->findData(settings.capture_delay) < 0)
        delay_combo->addItem(delay_text(settings.capture_delay), settings.capture_delay);
    delay_combo->setCurrentIndex(delay_combo->findData(settings.capture_delay));
    delay_combo->setToolTip(QStringLiteral("캡처 전에 화면에 카운트다운을 보여줍니다. Esc로 취소합니다."));
    form->addRow(QStringLiteral("캡처 지연"), delay_combo);

    auto *countdown_row = new QHBoxLayout();
    countdown_check = new QCheckBox(QStringLiteral("사용"), this);
    countdown_check->setChecked(settings.countdown_enabled);
    countdown_spin = new QSpinBox(this);
    countdown_spin->setRange(MIN_COUNTDOWN, MAX_COUNTDOWN);
    countdown_spin->setSuffix(QStringLiteral("초"));
    countdown_spin->setValue(settings.countdown);
    countdown_spin->setProperty("field_name", QStringLiteral("녹화 전 카운트다운은"));
    countdown_spin->setEnabled(settings.countdown_enabled);
    countdown_spin->setToolTip(QStringLiteral("%1초에서 %2초 사이. 녹화 영역 위에 숫자를 보여준 뒤 녹화를 "
                                              "시작합니다 (숫자는 녹화되지 않습니다).")
                                   .arg(MIN_COUNTDOWN)
                                   .arg(MAX_COUNTDOWN));
    countdown_row->addWidget(countdown_check);
    countdown_row->addWidget(countdown_spin);
    countdown_row->addStretch(1);
    form->addRow(QStringLiteral("녹화 전 카운트다운"), countdown_row);
    connect(countdown_check, &QCheckBox::toggled, countdown_spin, &QWidget::setEnabled);

    after_combo = new QComboBox(this);
    for (const auto &[shown, stored] : AFTER_CHOICES)
        after_combo->addItem(QString::fromUtf8(shown), QString::fromLatin1(stored));
    after_combo->setCurrentIndex(std::max(0, after_combo->findData(settings.after_capture)));
    form->addRow(QStringLiteral("캡처 후"), after_combo);
    // Beside the choice of what a screenshot becomes, as in the Tab order.
    edit_check = new QCheckBox(QStringLiteral("캡처 후 편집"), this);
    edit_check->setChecked(settings.edit_after_capture);
    edit_check->setToolTip(QStringLiteral("캡처한 이미지를 저장하기 전에 편집기에서 표시를 더합니다"));
    form->addRow(QString(), edit_check);

    const bool tray = tray_available_override.value_or(desktop_services_reachable() &&
                                                       QSystemTrayIcon::isSystemTrayAvailable());
    auto *tray_column = new QVBoxLayout();
    tray_check = new QCheckBox(QStringLiteral("창을 닫으면 트레이로"), this);
    tray_check->setChecked(tray && settings.close_to_tray);
    tray_check->setEnabled(tray);
    tray_column->addWidget(tray_check);
    tray_note = new QLabel(QStringLiteral("이 데스크톱에는 시스템 트레이가 없어 사용할 수 없습니다. "
                                          "창을 닫으면 프로그램이 종료됩니다."),
                           this);
    tray_note->setWordWrap(true);
    set_note(tray_note);
    tray_note->setVisible(!tray);
    tray_column->addWidget(tray_note);
    form->addRow(QStringLiteral("트레이"), tray_column);

    notice_check = new QCheckBox(QStringLiteral("저장하면 바탕화면 알림으로 알려주기"), this);
    notice_check->setChecked(settings.save_notice);
    form->addRow(QStringLiteral("저장 알림"), notice_check);
    scroll->setWidget(card);
    card->setAutoFillBackground(false); // the style sheet paints it, with round corners
    column->addWidget(scroll, 1);

    buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    // The standard buttons, named in Korean whatever the system's language.
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("저장"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("취소"));
    set_primary(buttons->button(QDialogButtonBox::Save));
    for (QAbstractButton *button : buttons->buttons()) {
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumWidth(92);
    }
    column->addWidget(buttons);

    fps_spin->setToolTip(QStringLiteral("15에서 60 사이"));
    // Enter saves, from whichever field it is pressed in.
    dir_button->setAutoDefault(false);
    buttons->button(QDialogButtonBox::Save)->setDefault(true);
    // Focus starts on the first field and Tab goes down the form, then to
    // the buttons in their order on the screen.
    QWidget *order[] = {dir_button,
                        format_combo,
                        quality_spin,
                        fps_spin,
                        delay_combo,
                        countdown_check,
                        countdown_spin,
                        after_combo,
                        edit_check,
                        tray_check,
                        notice_check,
                        buttons->button(QDialogButtonBox::Cancel),
                        buttons->button(QDialogButtonBox::Save)};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    dir_button->setFocus();
    for (QSpinBox *spin : {quality_spin, fps_spin, countdown_spin})
        spin->installEventFilter(this);

    _fit_to_screen();

    connect(dir_button, &QPushButton::clicked, this, &SettingsDialog::choose_dir);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void SettingsDialog::_fit_to_screen()
{
    // As large as the fields and the buttons, unless the screen is smaller
    // (the fields then scroll); room is kept for the window manager's frame.
    QSize size = sizeHint().expandedTo(minimumSizeHint());
    const QWidget *over = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen *screen = over && over->screen() ? over->screen() : QGuiApplication::primaryScreen();
    if (screen)
        size = size.boundedTo(screen->availableGeometry().size() - FRAME_ALLOWANCE);
    resize(size);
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
    auto *spin = qobject_cast<QSpinBox *>(watched);
    if (spin && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !_acceptable(spin))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool SettingsDialog::_acceptable(QSpinBox *spin)
{
    // A number outside the range (or a half-typed one) is not silently
    // replaced by the last valid value.
    if (!spin->isEnabled() || spin->hasAcceptableInput())
        return true;
    const QString unit = spin->suffix();
    QMessageBox::warning(this, QStringLiteral("설정 확인"),
                         QStringLiteral("%1 %2%4에서 %3%4 사이의 정수로 입력해주세요.")
                             .arg(field_name(spin))
                             .arg(spin->minimum())
                             .arg(spin->maximum())
                             .arg(unit));
    spin->setFocus();
    spin->selectAll();
    return false;
}

void SettingsDialog::save()
{
    for (QSpinBox *spin : {quality_spin, fps_spin, countdown_spin})
        if (!_acceptable(spin))
            return;
    for (QSpinBox *spin : {quality_spin, fps_spin, countdown_spin})
        spin->interpretText();
    const Settings before = _settings;
    _settings.save_dir = dir_label->text();
    _settings.image_format = format_combo->currentText();
    _settings.image_quality = quality_spin->value();
    _settings.fps = fps_spin->value();
    _settings.capture_delay = delay_combo->currentData().toInt();
    _settings.countdown_enabled = countdown_check->isChecked();
    _settings.countdown = countdown_spin->value();
    _settings.after_capture = after_combo->currentData().toString();
    // Where the desktop has no tray the stored choice is kept for one that has.
    if (tray_check->isEnabled())
        _settings.close_to_tray = tray_check->isChecked();
    _settings.save_notice = notice_check->isChecked();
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
        "캡처한 이미지는 저장과 동시에 클립보드에 복사됩니다. "
        "환경설정의 '캡처 후'에서 저장만 하거나 클립보드에만 복사하도록 바꿀 수 있고, "
        "'캡처 지연'을 고르면 화면의 카운트다운이 끝난 뒤 캡처합니다 (Esc로 취소).\n\n"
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
