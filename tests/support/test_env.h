#pragma once

#include "support/x_display.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <QDeadlineTimer>

#include <functional>
#include <memory>
#include <optional>

namespace tkl::test
{

// Points HOME at a fresh temporary folder for the life of the test process,
// so no test ever reads or writes the real home folder.
class TemporaryHome
{
public:
    TemporaryHome();
    QString path() const { return _dir.path(); }

private:
    QTemporaryDir _dir;
};

// Waits until `condition` holds or `timeout_ms` has passed, letting the
// event loop run; answers whether it held.
inline bool wait_for(const std::function<bool()> &condition, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Sets (or, with std::nullopt, removes) an environment variable for its
// lifetime.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, std::optional<QByteArray> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *_name;
    std::optional<QByteArray> _previous;
};

// Message of the exception `call` throws, or a note that it threw none.
template <typename F> QString error_of(F &&call)
{
    try {
        call();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

// The project's source and build folders (from CTest's environment, with the
// compile-time folders as fallback).
QString source_dir();
QString build_dir();

} // namespace tkl::test

// main() for a test that needs no screen: offscreen platform, temporary HOME.
#define TKL_TEST_MAIN(TestClass)                                                                             \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        tkl::test::TemporaryHome home;                                                                       \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                  \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                         \
        QApplication app(argc, argv);                                                                        \
        TestClass tc;                                                                                        \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }

// main() for a test without a screen at which Qt scales its coordinates by
// `factor` (QT_SCALE_FACTOR, a string such as "2"): devicePixelRatio is `factor`.
#define TKL_TEST_MAIN_SCALED(TestClass, factor)                                                              \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        tkl::test::TemporaryHome home;                                                                       \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                             \
        qputenv("QT_SCALE_FACTOR", factor);                                                                  \
        QApplication app(argc, argv);                                                                        \
        TestClass tc;                                                                                        \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }

// main() for a test on a real X display: starts its own Xvfb with `options`
// (a tkl::test::XDisplayOptions) before the application connects to it.
#define TKL_TEST_MAIN_X11(TestClass, options)                                                                \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        tkl::test::TemporaryHome home;                                                                       \
        tkl::test::XDisplay display(options);                                                                \
        qputenv("QT_QPA_PLATFORM", "xcb");                                                                   \
        QApplication app(argc, argv);                                                                        \
        TestClass tc;                                                                                        \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
