// AppKit set-up of one overlay window; see macos_overlay_window.h.
#include "annotations/macos_overlay_window.h"

#include <QWidget>

#import <AppKit/AppKit.h>

namespace tkl
{

bool configure_macos_overlay_window(QWidget *widget, bool ignores_mouse)
{
    if (widget == nullptr) {
        return false;
    }
    @try {
        NSView *view = reinterpret_cast<NSView *>(widget->winId());
        NSWindow *window = view != nil ? [view window] : nil;
        if (window == nil) {
            return false;
        }
        [window setIgnoresMouseEvents:(ignores_mouse ? YES : NO)];
        [window setHidesOnDeactivate:NO];
        if ([window respondsToSelector:@selector(setCanHide:)]) {
            [window setCanHide:NO];
        }
        [window setLevel:NSFloatingWindowLevel];
        [window setCollectionBehavior:(NSWindowCollectionBehaviorCanJoinAllSpaces |
                                       NSWindowCollectionBehaviorFullScreenAuxiliary |
                                       NSWindowCollectionBehaviorStationary)];
        [window orderFrontRegardless];
        return true;
    } @catch (NSException *) {
        return false;
    }
}

} // namespace tkl
