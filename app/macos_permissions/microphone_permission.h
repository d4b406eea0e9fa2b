#pragma once

#include "macos_permissions/permission_system.h"

#include <functional>

namespace tkl
{

inline constexpr const char *MICROPHONE_USAGE_KEY = "NSMicrophoneUsageDescription";

// Granted off macOS; otherwise the platform's answer (Undetermined without an
// application object or when it cannot be read).
PermissionStatus microphone_permission_status();

using PermissionCompletion = std::function<void(PermissionStatus)>;

// True only when the permission is present now. When it is undetermined the
// system is asked and `completion` later receives the answer; when it was
// denied the Microphone pane opens and `completion` receives Denied.
bool request_microphone_access(PermissionCompletion completion = {});

// Whether an asynchronous microphone request is waiting for its answer.
bool microphone_request_pending();

} // namespace tkl
