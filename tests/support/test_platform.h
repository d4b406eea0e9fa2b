#pragma once

// Platform bundles for tests (header only: a test that includes it links
// tkl_platform_bundle, usually through tkl_main).

#include "platform_bundle/platform_bundle.h"

namespace tkl::test
{

// The bundle of `os_name` in this process's environment (this build's own
// bridges, which are empty for systems other than the one it runs on). Tests
// replace single services with fakes afterwards.
inline PlatformBundle platform_bundle(const QString &os_name = QStringLiteral("Linux"))
{
    return make_platform_bundle_for(os_name, current_platform_environment());
}

} // namespace tkl::test
