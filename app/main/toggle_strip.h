#pragma once

#include <QFrame>
#include <QLabel>
#include <QWidget>

namespace tkl
{

struct Settings;
struct SoundToggleTooltips;

// An icon, a text and a round check mark; a left-button release after a
// press on it flips the state.
class ToggleItem : public QWidget
{
    Q_OBJECT
public:
    ToggleItem(const QString &icon_kind, const QString &text, bool checked = true, QWidget *parent = nullptr);

    bool isChecked() const { return _checked; }
    // Sets the state and redraws, without emitting toggled().
    void setChecked(bool value);

signals:
    void toggled(bool checked);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void refresh();

    bool _checked;
    QLabel *_check;
};

// The three recording toggles in one white strip.
class ToggleStrip : public QFrame
{
    Q_OBJECT
public:
    ToggleStrip(const Settings &settings, const SoundToggleTooltips &tooltips, QWidget *parent = nullptr);

    ToggleItem *system_audio;
    ToggleItem *microphone;
    ToggleItem *mouse;
};

} // namespace tkl
