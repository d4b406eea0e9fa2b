// A program that starts `sleep 300` through the process layer, prints the
// child's id and waits to be killed. Arguments: "session" to start the child
// in a session of its own; "worker" to start it on a thread of its own that
// keeps running, as the recording session starts its captures, while
// another thread starts and ends: the child's id is printed after that.
// "watcher <program> <args...>" starts that program with the watcher that
// macOS uses in place of the parent-death signal (and without that signal).

#include "platform/process.h"
#include "platform/process_native.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <memory>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "watcher" && argc > 2) {
        QProcess watched;
        watched.setProgram(QString::fromLocal8Bit(argv[2]));
        watched.setArguments(QCoreApplication::arguments().mid(3));
        watched.setStandardInputFile(QProcess::nullDevice());
        const qint64 parent = ::getpid();
        watched.setChildProcessModifier([parent] { tkl::platform::native::watch_parent(parent); });
        watched.start();
        // Start completes only once no copy of the child holds Qt's start pipe.
        if (!watched.waitForStarted(30000))
            return 1;
        std::printf("%lld\n", static_cast<long long>(watched.processId()));
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    tkl::platform::ChildOptions options;
    options.stdin_pipe = false;
    options.new_session = mode == "session";
    std::unique_ptr<tkl::platform::ChildProcess> child;
    const auto start = [&] {
        child = std::make_unique<tkl::platform::ChildProcess>();
        child->start(QStringLiteral("sleep"), {QStringLiteral("300")}, options);
    };
    if (mode == "worker") {
        auto *worker = new QThread; // runs until the program ends
        auto *context = new QObject;
        context->moveToThread(worker);
        worker->start();
        QMetaObject::invokeMethod(context, start, Qt::BlockingQueuedConnection);
        QThread *passing = QThread::create([] {});
        passing->start();
        passing->wait();
        delete passing;
    } else {
        start();
    }
    std::printf("%lld\n", static_cast<long long>(child->pid()));
    std::fflush(stdout);
    for (;;)
        ::pause();
}
