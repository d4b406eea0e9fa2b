/*
 * Reads and requests the microphone permission through the replaceable service of
 * permission_system(). A request first passes its preconditions and a status check; only an
 * undetermined status reaches the system. The wrapped completion then sits in a single static slot
 * until the answer arrives, and a serial number ties each answer to its request. Slot and counter
 * are plain static state, so requests and answers belong on one thread.
 */
#include "macos_permissions/microphone_permission.h"

#include "macos_permissions/bundle_info.h"
#include "macos_permissions/permissions_log.h"
#include "macos_permissions/settings_panes.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <optional>

namespace tkl
{
namespace
{

// The request waiting for its answer: the completion handed to the platform,
// kept alive until it has run. One at a time; a new request replaces it.
struct PendingRequest {
    std::uint64_t serial = 0;
    std::function<void()> completion;
};

std::optional<PendingRequest> &pending()
{
    static std::optional<PendingRequest> request;
    return request;
}

void answer_arrived(std::uint64_t serial, const PermissionCompletion &completion)
{
    // Clears the slot on the way out, even when the completion throws. Comparing serials protects
    // a newer request: if request 2 has replaced request 1, or the completion of 1 starts request
    // 2, the slot holds serial 2 and the answer to 1 leaves it alone.
    const auto drop = qScopeGuard([serial] {
        if (pending() && pending()->serial == serial)
            pending().reset();
    });
    // The answer itself carries no status, so the status is read again here.
    const PermissionStatus status = microphone_permission_status();
    log_permission(QStringLiteral("microphone permission result: ") + permission_status_name(status));
    if (completion)
        completion(status);
}

} // namespace

PermissionStatus microphone_permission_status()
{
    if (!permission_system().macos)
        return PermissionStatus::Granted;
    if (!QCoreApplication::instance())
        return PermissionStatus::Undetermined;
    try {
        return microphone_api().check();
    } catch (const std::exception &e) {
        log_permission_error(QStringLiteral("microphone status error"), e);
        return PermissionStatus::Undetermined;
    }
}

bool request_microphone_access(PermissionCompletion completion)
{
    if (!permission_system().macos) {
        if (completion)
            completion(PermissionStatus::Granted);
        return true;
    }
    // From here to the status check, the early returns of false leave `completion` uncalled; a
    // caller must not count on it to learn of these failures.
    if (!QCoreApplication::instance() || !is_packaged_app())
        return false;
    if (!bundle_has_usage_description(QString::fromLatin1(MICROPHONE_USAGE_KEY))) {
        log_permission(QStringLiteral("microphone request skipped: NSMicrophoneUsageDescription missing"));
        return false;
    }

    PermissionStatus status = PermissionStatus::Undetermined;
    try {
        status = microphone_api().check();
    } catch (const std::exception &e) {
        log_permission_error(QStringLiteral("microphone check error"), e);
        return false;
    }

    switch (status) {
    case PermissionStatus::Granted:
        if (completion)
            completion(PermissionStatus::Granted);
        return true;
    case PermissionStatus::Denied:
        open_microphone_settings();
        if (completion)
            completion(PermissionStatus::Denied);
        return false;
    case PermissionStatus::Undetermined:
        break;
    }

    static std::uint64_t last_serial = 0;
    const std::uint64_t serial = ++last_serial;
    std::function<void()> wrapper = [serial, completion = std::move(completion)] {
        answer_arrived(serial, completion);
    };
    // Stored before the service is called, so that an answer arriving during request() finds its
    // own serial and clears it. Stored afterwards, it would stay pending for good.
    pending() = PendingRequest{serial, wrapper};
    log_permission(QStringLiteral("requesting Microphone permission"));
    try {
        microphone_api().request(std::move(wrapper));
    } catch (const std::exception &e) {
        log_permission_error(QStringLiteral("microphone request error"), e);
        // A request that threw must not go on counting as waiting.
        pending().reset();
    }
    return false;
}

bool microphone_request_pending()
{
    return pending().has_value();
}

} // namespace tkl
