/*
 * Declares Carbon's types by hand, so code using them needs no Carbon headers and can look the
 * functions up by name in a loaded library. The backend casts each symbol to its Fn type, installs
 * an EventHandlerProcPtr for the event named by an EventTypeSpec, and reads an EventHotKeyID back
 * from the event it receives. No compiler compares these declarations with the real library, so
 * sizes, field order and signatures must match it exactly.
 */
#pragma once

// The part of the Carbon Event Manager (HIToolbox) that the global hotkey
// backend binds at run time: records, constants and function types with the
// platform's C signatures.

#include <cstdint>

namespace tkl::carbon
{

using OSStatus = std::int32_t;
using UInt32 = std::uint32_t;
using OSType = std::uint32_t;
using OptionBits = std::uint32_t;
using ItemCount = unsigned long;
using ByteCount = unsigned long;
using EventParamName = OSType;
using EventParamType = OSType;

using EventTargetRef = void *;
using EventHandlerRef = void *;
using EventHandlerCallRef = void *;
using EventHotKeyRef = void *;
using EventRef = void *;

struct EventTypeSpec {
    UInt32 eventClass;
    UInt32 eventKind;
};

// Passed by value at registration and copied back out of the event, so it is the only link between
// a fired hot key and its action.
struct EventHotKeyID {
    OSType signature;
    UInt32 id;
};

static_assert(sizeof(EventTypeSpec) == 8 && sizeof(EventHotKeyID) == 8);

// Four-character code as Carbon packs it: the first character in the high byte.
constexpr OSType four_char_code(const char (&code)[5])
{
    // Going through unsigned char keeps a character above 0x7F from being sign-extended into the
    // higher bytes. "keyb" is 6B 65 79 62, giving 0x6B657962.
    return (static_cast<OSType>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<OSType>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<OSType>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<OSType>(static_cast<unsigned char>(code[3]));
}

inline constexpr UInt32 kEventClassKeyboard = four_char_code("keyb");             // 1801812322
inline constexpr UInt32 kEventHotKeyReleased = 6;                                 // (5 is "pressed")
inline constexpr EventParamName kEventParamDirectObject = four_char_code("----"); // 757935405
inline constexpr EventParamType typeEventHotKeyID = four_char_code("hkid");       // 1751869796
inline constexpr OSStatus noErr = 0;
// Returned by a handler to let the event go on to other handlers.
inline constexpr OSStatus eventNotHandledErr = -9874;

// Each modifier is its own bit, so a combination is their OR: command with shift is 0x300.
inline constexpr UInt32 cmdKey = 0x100;
inline constexpr UInt32 shiftKey = 0x200;
inline constexpr UInt32 optionKey = 0x800;
inline constexpr UInt32 controlKey = 0x1000;

// Ties the packing to known numbers, so a wrong shift order stops the build.
static_assert(kEventClassKeyboard == 1801812322u);
static_assert(kEventParamDirectObject == 757935405u);
static_assert(typeEventHotKeyID == 1751869796u);

extern "C" {
using EventHandlerProcPtr = OSStatus (*)(EventHandlerCallRef next_handler, EventRef event, void *user_data);
using GetApplicationEventTargetFn = EventTargetRef (*)();
using InstallEventHandlerFn = OSStatus (*)(EventTargetRef target, EventHandlerProcPtr handler,
                                           ItemCount num_types, const EventTypeSpec *list, void *user_data,
                                           EventHandlerRef *out_ref);
using RegisterEventHotKeyFn = OSStatus (*)(UInt32 key_code, UInt32 modifiers, EventHotKeyID hot_key_id,
                                           EventTargetRef target, OptionBits options,
                                           EventHotKeyRef *out_ref);
using UnregisterEventHotKeyFn = OSStatus (*)(EventHotKeyRef hot_key);
using GetEventParameterFn = OSStatus (*)(EventRef event, EventParamName name, EventParamType desired_type,
                                         EventParamType *out_actual_type, ByteCount buffer_size,
                                         ByteCount *out_actual_size, void *out_data);
}

} // namespace tkl::carbon
