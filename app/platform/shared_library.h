#pragma once

#include <QLoggingCategory>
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

// A table of a C library's functions, for a library loaded only when its
// first function is wanted. The table lists its functions with an X-macro
// and declares each pointer with TKL_LIBRARY_POINTER; its static
// `bool bind(const SharedLibrary &, Table &)` binds them with
// TKL_LIBRARY_BIND into a local `bool all = true`.
#define TKL_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
#define TKL_LIBRARY_BIND(name)                                                                               \
    all = (functions.name = library.function<decltype(&::name)>(#name)) != nullptr && all;

// The table of `library`'s functions, bound when first asked for. Its
// `loaded` is false, with a warning in `category`, when the library did not
// load or lacks a function. The library is never unloaded: a call on
// another thread may still be running as the program ends.
template <typename Table>
const Table &library_functions(const QString &library, const QLoggingCategory &(*category)())
{
    struct Loaded {
        SharedLibrary library;
        Table functions;
    };
    static const Loaded *const loaded = [&] {
        auto *made = new Loaded{SharedLibrary::open(library), {}};
        if (!made->library.loaded())
            qCWarning(category) << library << "not loaded:" << made->library.error();
        else if (!(made->functions.loaded = Table::bind(made->library, made->functions)))
            qCWarning(category) << made->library.path() << "lacks a function this program calls";
        return made;
    }();
    return loaded->functions;
}

} // namespace tkl::platform
