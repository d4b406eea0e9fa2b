// AppKit activation of the window hover selector; see window_hover_selector.h.
#include "annotations/macos_overlay_window.h"

#include <QWidget>

#import <AppKit/AppKit.h>

namespace tkl
{
namespace
{

// NSApp activate (macOS 14 and later), else activateIgnoringOtherApps:.
void activate_application()
{
    @try {
        if ([NSApp respondsToSelector:@selector(activate)]) {
            [NSApp performSelector:@selector(activate)];
            return;
        }
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
        [NSApp activateIgnoringOtherApps:YES];
#pragma clang diagnostic pop
    } @catch (NSException *) {
    }
}

} // namespace

bool _activate_native_selector_window(QWidget *widget)
{
    @try {
        [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular];
    } @catch (NSException *) {
    }
    activate_application();
    // Same floating set-up as every overlay window, taking the mouse.
    if (!configure_macos_overlay_window(widget, false)) {
        return false;
    }
    @try {
        NSView *view = reinterpret_cast<NSView *>(widget->winId());
        [[view window] makeKeyAndOrderFront:nil];
    } @catch (NSException *) {
        return false;
    }
    activate_application();
    return true;
}

} // namespace tkl
