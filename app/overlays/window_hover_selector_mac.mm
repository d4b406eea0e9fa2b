// AppKit activation of the window hover selector; see window_hover_selector.h.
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
    } @catch (NSException *) {
    } @
    try {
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
    @try {
        NSView *view = reinterpret_cast<NSView *>(widget->winId());
        NSWindow *window = view != nil ? [view window] : nil;
        if (window == nil) {
            return false;
        }
        [window setHidesOnDeactivate:NO];
        if ([window respondsToSelector:@selector(setCanHide:)]) {
            [window setCanHide:NO];
        }
        [window setLevel:NSFloatingWindowLevel];
        [window setCollectionBehavior:(NSWindowCollectionBehaviorCanJoinAllSpaces |
                                       NSWindowCollectionBehaviorFullScreenAuxiliary |
                                       NSWindowCollectionBehaviorStationary)];
        [window orderFrontRegardless];
        [window makeKeyAndOrderFront:nil];
    } @catch (NSException *) {
        return false;
    }
    activate_application();
    return true;
}

} // namespace tkl
