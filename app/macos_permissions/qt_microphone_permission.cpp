/*
 * Adapts Qt's permission calls to MicrophonePermissionApi where the build has them. Elsewhere a
 * class of the same name throws an Error from both calls, so the factory works in either build and
 * the callers' handlers deal with the absence.
 */
#include "macos_permissions/permission_system.h"

#include "platform/error.h"

#include <QCoreApplication>
#include <QtGlobal>

// Qt's permission API arrived in Qt 6.5; it is used on macOS only.
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0) && defined(Q_OS_MACOS)
#include <QPermissions>
#if QT_CONFIG(permissions)
// Qt can be configured without permissions, so the version alone is not enough. The feature test
// is nested because QT_CONFIG on a feature that an older Qt does not define fails in the
// preprocessor.
#define TKL_HAVE_QT_PERMISSIONS 1
#endif
#endif

namespace tkl
{
namespace
{

#if defined(TKL_HAVE_QT_PERMISSIONS)

PermissionStatus from_qt(Qt::PermissionStatus status)
{
    switch (status) {
    case Qt::PermissionStatus::Granted:
        return PermissionStatus::Granted;
    case Qt::PermissionStatus::Denied:
        return PermissionStatus::Denied;
    case Qt::PermissionStatus::Undetermined:
        break;
    }
    return PermissionStatus::Undetermined;
}

class QtMicrophonePermissionApi final : public MicrophonePermissionApi
{
public:
    PermissionStatus check() override { return from_qt(qApp->checkPermission(QMicrophonePermission{})); }

    void request(std::function<void()> answered) override
    {
        // With qApp as the context, no answer is delivered after the application object is gone.
        // The permission passed back is ignored, as `answered` takes no status.
        qApp->requestPermission(QMicrophonePermission{}, qApp,
                                [answered = std::move(answered)](const QPermission &) { answered(); });
    }
};

#else

class QtMicrophonePermissionApi final : public MicrophonePermissionApi
{
public:
    PermissionStatus check() override { throw missing(); }
    void request(std::function<void()>) override { throw missing(); }

private:
    static Error missing()
    {
        return Error(QStringLiteral("이 Qt 빌드에는 마이크 권한 API가 없습니다 (Qt 6.5 이상, macOS 필요)."));
    }
};

#endif

} // namespace

std::shared_ptr<MicrophonePermissionApi> qt_microphone_permission_api()
{
    return std::make_shared<QtMicrophonePermissionApi>();
}

} // namespace tkl
