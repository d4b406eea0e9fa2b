// Reads the window server's list as neutral values; window_source.cpp converts them.
#include "windows/window_source.h"

#import <CoreGraphics/CoreGraphics.h>
#import <Foundation/Foundation.h>

namespace tkl
{
namespace
{

QVariant to_variant(id value)
{
    if (value == nil || value == [NSNull null]) {
        return {};
    }
    if ([value isKindOfClass:[NSString class]]) {
        return QString::fromNSString(static_cast<NSString *>(value));
    }
    if ([value isKindOfClass:[NSNumber class]]) {
        NSNumber *number = static_cast<NSNumber *>(value);
        const char type = number.objCType[0];
        if (type == 'd' || type == 'f') {
            return number.doubleValue;
        }
        return static_cast<qlonglong>(number.longLongValue);
    }
    if ([value isKindOfClass:[NSDictionary class]]) {
        QVariantMap map;
        NSDictionary *dictionary = static_cast<NSDictionary *>(value);
        for (id key in dictionary) {
            if ([key isKindOfClass:[NSString class]]) {
                map.insert(QString::fromNSString(static_cast<NSString *>(key)), to_variant(dictionary[key]));
            }
        }
        return map;
    }
    return QVariant(QByteArray("unsupported")); // converts to nothing: the window is dropped
}

QVariantList read_window_list(const MacWindowQuery &query)
{
    QVariantList result;
    @autoreleasepool {
        const CGWindowListOption options =
            query.including_window ? kCGWindowListOptionIncludingWindow
                                   : (kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements);
        const CGWindowID relative_to =
            query.including_window ? static_cast<CGWindowID>(query.window_number) : kCGNullWindowID;
        CFArrayRef list = CGWindowListCopyWindowInfo(options, relative_to);
        if (list == nullptr) {
            return result;
        }
        NSArray *windows = CFBridgingRelease(list);
        for (id entry in windows) {
            result.append(to_variant(entry));
        }
    }
    return result;
}

} // namespace

MacWindowListReader native_mac_window_reader()
{
    return read_window_list;
}

} // namespace tkl
