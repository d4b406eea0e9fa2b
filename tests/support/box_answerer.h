#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

namespace tkl::test
{

// A message box that was shown: its title, text and icon.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// While it lives, answers every message box that becomes the active modal
// widget by clicking its `answer` button (or accepting it when it has no
// such button), and remembers each box in order.
class BoxAnswerer
{
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok) : _answer(answer) { _poll(); }
    // Answers with the button that shows `button_text` (a box's own
    // buttons); a box without it is rejected.
    explicit BoxAnswerer(const QString &button_text) : _answer_text(button_text) { _poll(); }

    std::vector<SeenBox> seen;
    // The last box seen; an empty one before the first.
    SeenBox last() const { return seen.empty() ? SeenBox{} : seen.back(); }
    std::vector<QMessageBox::StandardButtons> buttons;
    std::vector<QStringList> button_texts;
    // The button each box had as its default (Enter's answer).
    std::vector<QMessageBox::StandardButton> default_buttons;

private:
    void _poll()
    {
        QObject::connect(&_poll_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            seen.push_back({box->windowTitle(), box->text(), box->icon()});
            buttons.push_back(box->standardButtons());
            QStringList texts;
            for (QAbstractButton *b : box->buttons())
                texts.append(b->text());
            button_texts.push_back(texts);
            default_buttons.push_back(box->defaultButton() ? box->standardButton(box->defaultButton())
                                                           : QMessageBox::NoButton);
            if (_answer_text) {
                for (QAbstractButton *b : box->buttons()) {
                    if (b->text() == *_answer_text)
                        return b->click();
                }
                box->reject();
            } else if (QAbstractButton *button = box->button(_answer)) {
                button->click();
            } else {
                box->accept();
            }
        });
        _poll_timer.start(10);
    }

    QMessageBox::StandardButton _answer = QMessageBox::Ok;
    std::optional<QString> _answer_text;
    QTimer _poll_timer;
};

} // namespace tkl::test
