#pragma once

#include <QString>
#include <QStringList>

namespace tkl::platform
{

// A shared library loaded at run time by path (dlopen on POSIX, LoadLibrary on
// Windows). The library stays loaded for the life of the object; moving hands
// the handle over.
class SharedLibrary
{
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(SharedLibrary &&other) noexcept;
    SharedLibrary &operator=(SharedLibrary &&other) noexcept;
    SharedLibrary(const SharedLibrary &) = delete;
    SharedLibrary &operator=(const SharedLibrary &) = delete;

    // Loads `path`. On failure the result is not loaded and error() holds the
    // loader's own text.
    static SharedLibrary open(const QString &path);
    // Tries each path in order and returns the first that loads; when none
    // does, the result holds the last loader error.
    static SharedLibrary open_first(const QStringList &paths);

    bool loaded() const { return _handle != nullptr; }
    const QString &error() const { return _error; }
    const QString &path() const { return _path; }

    // The address of the exported symbol `name`, or nullptr.
    void *symbol(const char *name) const;

    // The symbol as a function pointer of type F, or nullptr.
    template <typename F> F function(const char *name) const { return reinterpret_cast<F>(symbol(name)); }

private:
    void *_handle = nullptr;
    QString _path;
    QString _error;
};

} // namespace tkl::platform
