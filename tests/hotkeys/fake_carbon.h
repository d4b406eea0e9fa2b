#pragma once

// Control side of the fake Carbon library built for the hotkey tests. The
// library itself exports the five Carbon functions with their C signatures;
// the test loads it by path (as the backend does) and steers it through these.

#include <cstdint>

extern "C" {

struct FakeHotKeyRecord {
    std::uint32_t key_code;
    std::uint32_t modifiers;
    std::uint32_t signature;
    std::uint32_t id;
    void *target;
    std::uint32_t options;
};

struct FakeInstallRecord {
    void *target;
    unsigned long type_count;
    std::uint32_t event_class;
    std::uint32_t event_kind;
    void *user_data;
};

// Forgets every call, handler and configured answer.
using FakeCarbonResetFn = void (*)();
// RegisterEventHotKey answers `status` for `key_code`.
using FakeCarbonFailKeyFn = void (*)(std::uint32_t key_code, std::int32_t status);
using FakeCarbonSetInstallStatusFn = void (*)(std::int32_t status);
using FakeCarbonSetNullTargetFn = void (*)(int null_target);
using FakeCarbonTargetFn = void *(*)();
using FakeCarbonInstallCountFn = int (*)();
using FakeCarbonInstallFn = int (*)(int index, FakeInstallRecord *out);
// Hot keys registered and not unregistered, in registration order.
using FakeCarbonLiveCountFn = int (*)();
using FakeCarbonLiveFn = int (*)(int index, FakeHotKeyRecord *out);
using FakeCarbonUnregisterCountFn = int (*)();
// Sends a hot-key-released event through the installed handlers, newest
// first, as the Event Manager does; returns the status of the handler that
// took it, or -9874 (eventNotHandledErr) when none did.
using FakeCarbonFireFn = std::int32_t (*)(std::uint32_t signature, std::uint32_t id);
// The same with an event that carries no hot-key id.
using FakeCarbonFireUnreadableFn = std::int32_t (*)();
// The last GetEventParameter request: name, type, buffer size, and whether an
// actual type / actual size was asked for.
struct FakeParameterRequest {
    std::uint32_t name;
    std::uint32_t type;
    unsigned long buffer_size;
    int asked_actual_type;
    int asked_actual_size;
};
using FakeCarbonLastParameterRequestFn = int (*)(FakeParameterRequest *out);
}
