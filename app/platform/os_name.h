#pragma once

#include <QString>

#include <optional>

namespace tkl::platform
{

// The running operating system as "Darwin", "Windows" or "Linux" (other Unix
// systems report "Linux": they take the same code paths).
QString os_name();

bool is_macos();
bool is_windows();

// Makes os_name() report another system, so the macOS and Windows paths can be
// exercised here. Pass std::nullopt to go back to the real one.
void set_os_name_override(std::optional<QString> name);

// Sets an override for its lifetime.
class ScopedOsName
{
public:
    explicit ScopedOsName(const QString &name);
    ~ScopedOsName();
    ScopedOsName(const ScopedOsName &) = delete;
    ScopedOsName &operator=(const ScopedOsName &) = delete;

private:
    std::optional<QString> previous_;
};

} // namespace tkl::platform
