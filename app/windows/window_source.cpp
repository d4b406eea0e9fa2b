/*
 * Turns the window list that macOS reports as loosely typed dictionaries into WindowInfo values
 * and answers look-ups on them. The reader's entries pass through window_info_from_mac_dictionary,
 * which drops entries that are malformed, too small, nearly transparent or off layer 0. The
 * helpers keep two cases apart: a missing key gets a default, while a value of the wrong kind
 * gives nullopt and rejects the entire entry. Look-ups by point rely on the source's order, as the
 * first match wins.
 */
#include "windows/window_source.h"

#include "windows/log.h"

#include <QCoreApplication>
#include <QMetaType>

#include <cmath>
#include <limits>

namespace tkl
{
namespace
{

const QString KEY_LAYER = QStringLiteral("kCGWindowLayer");
const QString KEY_ALPHA = QStringLiteral("kCGWindowAlpha");
const QString KEY_BOUNDS = QStringLiteral("kCGWindowBounds");
const QString KEY_OWNER_NAME = QStringLiteral("kCGWindowOwnerName");
const QString KEY_NAME = QStringLiteral("kCGWindowName");
const QString KEY_NUMBER = QStringLiteral("kCGWindowNumber");
const QString KEY_OWNER_PID = QStringLiteral("kCGWindowOwnerPID");

// These limits are themselves rejected: a window 120 wide is dropped, one 121 wide passes.
constexpr int MIN_WIDTH_EXCLUSIVE = 120;
constexpr int MIN_HEIGHT_EXCLUSIVE = 80;
constexpr double MIN_ALPHA_EXCLUSIVE = 0.01;

bool is_integral_type(int type)
{
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Accepts numbers, booleans (as 0 or 1) and text that parses as a number once trimmed; everything
// else gives nullopt. The result may still be infinite or NaN, so callers that need an integer
// check for that.
std::optional<double> to_number(const QVariant &value)
{
    const int type = value.typeId();
    if (type == QMetaType::Double || type == QMetaType::Float || is_integral_type(type)) {
        return value.toDouble();
    }
    if (type == QMetaType::QString) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (ok) {
            return number;
        }
    }
    return std::nullopt;
}

// Integers are taken as they are; fractions are cut towards zero.
std::optional<qint64> to_integer(const QVariant &value)
{
    const int type = value.typeId();
    // Wide unsigned types take the floating-point path below, where a value too large for qint64
    // is refused instead of turning negative.
    if (is_integral_type(type) && type != QMetaType::ULongLong && type != QMetaType::ULong) {
        return value.toLongLong();
    }
    if (type == QMetaType::QString) {
        bool ok = false;
        // Text such as "12.7" fails here, then parses as a double below and is cut to 12.
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        if (ok) {
            return number;
        }
    }
    const std::optional<double> number = to_number(value);
    // The bound lies just under 2^63 (about 9.22e18), so the cast below cannot overflow.
    if (!number || !std::isfinite(*number) || std::fabs(*number) >= 9.0e18) {
        return std::nullopt;
    }
    return static_cast<qint64>(std::trunc(*number));
}

std::optional<qint64> integer_or(const QVariantMap &map, const QString &key, qint64 fallback)
{
    const auto it = map.constFind(key);
    // The fallback serves only a missing key; a value that is present but unusable gives nullopt.
    return it == map.cend() ? std::optional<qint64>(fallback) : to_integer(*it);
}

std::optional<int> rounded_or_zero(const QVariantMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    if (it == map.cend()) {
        return 0;
    }
    const std::optional<double> number = to_number(*it);
    // Fails for text that is no number, and for a number that is not finite or does not fit an int
    // after rounding.
    return number ? round_half_even(*number) : std::nullopt;
}

// A missing or null value counts as empty text, but a value of another type gives nullopt and so
// rejects the window.
std::optional<QString> trimmed_text(const QVariantMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    if (it == map.cend() || it->isNull()) {
        return QString();
    }
    if (it->typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return it->toString().trimmed();
}

// 1.0 when missing; 0.0 when present but zero or empty.
std::optional<double> alpha_of(const QVariantMap &map)
{
    const auto it = map.constFind(KEY_ALPHA);
    if (it == map.cend()) {
        return 1.0;
    }
    if (it->isNull() || (it->typeId() == QMetaType::QString && it->toString().isEmpty())) {
        return 0.0;
    }
    return to_number(*it);
}

} // namespace

std::optional<int> round_half_even(double value)
{
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const double floor = std::floor(value);
    const double fraction = value - floor;
    double rounded = floor;
    // Works for negatives too: -2.5 has floor -3 and fraction 0.5, and as -3 is odd the result is
    // -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0.0)) {
        rounded = floor + 1.0;
    }
    // Checked before the cast, because converting an out-of-range double to int is undefined
    // behaviour.
    if (rounded < std::numeric_limits<int>::min() || rounded > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(rounded);
}

std::optional<WindowInfo> window_info_from_mac_dictionary(const QVariantMap &dictionary)
{
    const std::optional<qint64> layer = integer_or(dictionary, KEY_LAYER, 0);
    const std::optional<double> alpha = alpha_of(dictionary);
    if (!layer || !alpha) {
        return std::nullopt;
    }

    // With no bounds the map stays empty, width and height read as 0, and the size test below
    // drops the window.
    QVariantMap bounds;
    if (const auto it = dictionary.constFind(KEY_BOUNDS); it != dictionary.cend()) {
        if (it->typeId() != QMetaType::QVariantMap) {
            return std::nullopt;
        }
        bounds = it->toMap();
    }
    const std::optional<int> width = rounded_or_zero(bounds, QStringLiteral("Width"));
    const std::optional<int> height = rounded_or_zero(bounds, QStringLiteral("Height"));
    if (!width || !height) {
        return std::nullopt;
    }
    if (*layer != 0 || *alpha <= MIN_ALPHA_EXCLUSIVE || *width <= MIN_WIDTH_EXCLUSIVE ||
        *height <= MIN_HEIGHT_EXCLUSIVE) {
        return std::nullopt;
    }

    const std::optional<int> left = rounded_or_zero(bounds, QStringLiteral("X"));
    const std::optional<int> top = rounded_or_zero(bounds, QStringLiteral("Y"));
    const std::optional<QString> owner_name = trimmed_text(dictionary, KEY_OWNER_NAME);
    const std::optional<QString> window_name = trimmed_text(dictionary, KEY_NAME);
    const std::optional<qint64> number = integer_or(dictionary, KEY_NUMBER, 0);
    const std::optional<qint64> owner_pid = integer_or(dictionary, KEY_OWNER_PID, 0);
    // One unusable field rejects the window, so a returned WindowInfo has no half-read values;
    // absent fields have already become 0 or empty text.
    if (!left || !top || !owner_name || !window_name || !number || !owner_pid) {
        return std::nullopt;
    }

    WindowInfo info;
    // The title falls back from the window's name to its owner's and then to a fixed word, so it
    // is not empty.
    info.title = !window_name->isEmpty()  ? *window_name
                 : !owner_name->isEmpty() ? *owner_name
                                          : QStringLiteral("창");
    info.left = *left;
    info.top = *top;
    info.width = *width;
    info.height = *height;
    info.handle = *number;
    info.owner_name = *owner_name;
    info.owner_pid = *owner_pid;
    info.layer = 0;
    return info;
}

MacWindowSource::MacWindowSource(MacWindowListReader reader) : _reader(std::move(reader))
{
}

// Gives an empty list when there is no reader or when it throws, so callers see a failed read as
// no windows; the exception ends here with a warning.
QVariantList MacWindowSource::_read(const MacWindowQuery &query) const
{
    if (!_reader) {
        return {};
    }
    try {
        return _reader(query);
    } catch (const std::exception &e) {
        qCWarning(windows_log) << "window list not read:" << e.what();
    } catch (...) {
        qCWarning(windows_log) << "window list not read: unknown exception";
    }
    return {};
}

std::vector<WindowInfo> MacWindowSource::list_windows() const
{
    // Keeps the reader's order, on which window_at_point depends.
    std::vector<WindowInfo> windows;
    for (const QVariant &entry : _read(MacWindowQuery{})) {
        if (entry.typeId() != QMetaType::QVariantMap) {
            continue;
        }
        if (std::optional<WindowInfo> info = window_info_from_mac_dictionary(entry.toMap())) {
            windows.push_back(std::move(*info));
        }
    }
    return windows;
}

std::optional<WindowInfo> MacWindowSource::window_by_handle(WindowHandle handle) const
{
    for (const QVariant &entry : _read(MacWindowQuery{true, handle})) {
        if (entry.typeId() != QMetaType::QVariantMap) {
            continue;
        }
        std::optional<WindowInfo> info = window_info_from_mac_dictionary(entry.toMap());
        // The handle is compared again, so an answer holding other windows cannot yield the wrong
        // one. A window that fails the dictionary filter is not found even if its handle matches.
        if (info && info->handle == handle) {
            return info;
        }
    }
    return std::nullopt;
}

// Returns the first window in the source's order that contains the point, leaving out those of
// `own_pid`, or of this process when none is given.
std::optional<WindowInfo> window_at_point(const WindowSource &source, int x, int y, bool title_bar_only,
                                          int title_bar_height, std::optional<qint64> own_pid)
{
    const qint64 own = own_pid.value_or(QCoreApplication::applicationPid());
    for (const WindowInfo &window : source.list_windows()) {
        // Skipping goes on to the next window, so a point over one of our own windows can still
        // find one listed after it. A window without an owner pid compares unequal and is kept.
        if (window.owner_pid == own) {
            continue;
        }
        const bool hit =
            title_bar_only ? window.contains_title_bar(x, y, title_bar_height) : window.contains(x, y);
        if (hit) {
            return window;
        }
    }
    return std::nullopt;
}

std::optional<WindowInfo> get_window_by_handle(const WindowSource &source, std::optional<WindowHandle> handle)
{
    if (!handle) {
        return std::nullopt;
    }
    return source.window_by_handle(*handle);
}

} // namespace tkl
