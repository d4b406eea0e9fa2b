#include "platform/background.h"

#include "platform/error.h"
#include "platform/log.h"

#include <QThread>

namespace tkl::platform
{

void run_in_background(QObject *receiver, std::function<void()> work, std::function<void()> done)
{
    QThread *thread = QThread::create([work = std::move(work)] {
        try {
            work();
        } catch (const Error &error) {
            qCWarning(platform_log).noquote() << "background job failed:" << error.message();
        } catch (const std::exception &error) {
            qCWarning(platform_log) << "background job failed:" << error.what();
        }
    });
    // The thread object lives on the caller's thread: its end reaches the
    // receiver through that thread's event loop, and the object goes after.
    if (done && receiver)
        QObject::connect(thread, &QThread::finished, receiver, std::move(done));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

} // namespace tkl::platform
