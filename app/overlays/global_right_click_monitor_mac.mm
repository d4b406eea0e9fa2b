// AppKit global monitor for right mouse-downs; see global_right_click_monitor.h.
#include <functional>

#import <AppKit/AppKit.h>

namespace tkl
{

void *_install_native_right_click_monitor(std::function<void()> on_right_click)
{
    @try {
        id token = [NSEvent addGlobalMonitorForEventsMatchingMask:NSEventMaskRightMouseDown
                                                          handler:^(NSEvent *) {
                                                            on_right_click();
                                                          }];
        if (token == nil) {
            return nullptr;
        }
        [token retain];
        return reinterpret_cast<void *>(token);
    } @catch (NSException *) {
        return nullptr;
    }
}

void _remove_native_right_click_monitor(void *token)
{
    @try {
        id monitor = reinterpret_cast<id>(token);
        [NSEvent removeMonitor:monitor];
        [monitor release];
    } @catch (NSException *) {
    }
}

} // namespace tkl
