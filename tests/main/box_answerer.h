#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>

namespace tkl::test
{

struct SeenBox {
    QString title;
    QString text;
};

// Answers every message box that opens in this process while it lives, with
// `button` (or accept() when none is given), remembering the last one.
class BoxAnswerer
{
public:
    explicit BoxAnswerer(QMessageBox::StandardButton button = QMessageBox::NoButton)
    {
        QObject::connect(&poll_, &QTimer::timeout, [this, button] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                seen = {box->windowTitle(), box->text()};
                ++count;
                if (QAbstractButton *answer = box->button(button))
                    answer->click();
                else
                    box->accept();
            }
        });
        poll_.start(20);
    }
    SeenBox seen;
    int count = 0;

private:
    QTimer poll_;
};

} // namespace tkl::test
