// A stand-in for the Carbon Event Manager with the five functions the hotkey
// backend binds, plus control functions for the tests (see fake_carbon.h).

#include "fake_carbon.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace
{

using OSStatus = std::int32_t;
using UInt32 = std::uint32_t;

// The layouts of this struct and the next have to match what the backend passes, because the calls
// cross a library boundary through pointers found by name, where no compiler compares the types.
struct EventTypeSpec {
    UInt32 eventClass;
    UInt32 eventKind;
};
struct EventHotKeyID {
    UInt32 signature;
    UInt32 id;
};
using Handler = OSStatus (*)(void *next_handler, void *event, void *user_data);

constexpr OSStatus eventNotHandledErr = -9874;
constexpr OSStatus eventParameterNotFoundErr = -9870;
constexpr UInt32 kEventParamDirectObject = 0x2D2D2D2D; // '----'
constexpr UInt32 typeEventHotKeyID = 0x686B6964;       // 'hkid'

// What the opaque event pointer given to a handler points to. With has_hotkey_id false,
// GetEventParameter() refuses to read an id from it.
struct FakeEvent {
    bool has_hotkey_id;
    EventHotKeyID hotkey_id;
};

struct Installed {
    FakeInstallRecord record;
    Handler handler;
};

struct State {
    int application_target = 0; // its address is the target
    bool null_target = false;
    OSStatus install_status = 0;
    // Looked up by key code alone: a key set to fail does so with any modifiers.
    std::map<UInt32, OSStatus> failing_keys;
    std::vector<Installed> handlers;
    // Starts at 1 so that no hot key gets a null reference, and only counts up until a reset.
    std::uintptr_t next_ref = 1;
    std::vector<std::pair<std::uintptr_t, FakeHotKeyRecord>> live;
    int unregister_count = 0;
    FakeParameterRequest last_request{};
    int parameter_requests = 0;
};

// One state per loaded copy of the library, built on first use and shared by the Carbon functions
// and the test controls.
State &state()
{
    static State s;
    return s;
}

// Walks a copy of the list, so a handler may install another without upsetting the loop; the new
// one sees the next event. The event belongs to the caller and lasts for this call only.
OSStatus fire(const FakeEvent &event)
{
    // Newest handler first; a handler that does not take the event passes it on.
    const std::vector<Installed> handlers = state().handlers;
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
        // The const_cast is there because the handler type takes a plain void pointer;
        // GetEventParameter() reads the event as const.
        const OSStatus status = it->handler(nullptr, const_cast<FakeEvent *>(&event), it->record.user_data);
        if (status != eventNotHandledErr)
            return status;
    }
    return eventNotHandledErr;
}

} // namespace

extern "C" {

// ---- The Carbon side -------------------------------------------------------

void *GetApplicationEventTarget()
{
    return state().null_target ? nullptr : &state().application_target;
}

OSStatus InstallEventHandler(void *target, Handler handler, unsigned long num_types,
                             const EventTypeSpec *list, void *user_data, void **out_ref)
{
    State &s = state();
    // A configured failure returns before anything is recorded, so the install count stays as it
    // was and out_ref is not written.
    if (s.install_status != 0)
        return s.install_status;
    // Class and kind come from the first entry of the list; type_count shows whether there were
    // more.
    FakeInstallRecord record{target, num_types, 0, 0, user_data};
    if (num_types > 0 && list) {
        record.event_class = list[0].eventClass;
        record.event_kind = list[0].eventKind;
    }
    s.handlers.push_back({record, handler});
    // The reference is the number of handlers so far, so the first gets 1. Handlers stay in the
    // list until a reset, even when the object behind user_data is gone.
    if (out_ref)
        *out_ref = reinterpret_cast<void *>(s.handlers.size());
    return 0;
}

OSStatus RegisterEventHotKey(UInt32 key_code, UInt32 modifiers, EventHotKeyID hot_key_id, void *target,
                             UInt32 options, void **out_ref)
{
    State &s = state();
    // A failing key uses up no reference and leaves no live record.
    const auto failing = s.failing_keys.find(key_code);
    if (failing != s.failing_keys.end())
        return failing->second;
    const std::uintptr_t ref = s.next_ref++;
    s.live.emplace_back(
        ref, FakeHotKeyRecord{key_code, modifiers, hot_key_id.signature, hot_key_id.id, target, options});
    *out_ref = reinterpret_cast<void *>(ref);
    return 0;
}

OSStatus UnregisterEventHotKey(void *hot_key)
{
    State &s = state();
    // Counted before the lookup, so an unknown reference adds to the count too.
    ++s.unregister_count;
    const auto ref = reinterpret_cast<std::uintptr_t>(hot_key);
    const auto it =
        std::find_if(s.live.begin(), s.live.end(), [ref](const auto &entry) { return entry.first == ref; });
    if (it == s.live.end())
        return -9876; // eventHotKeyInvalidErr
    s.live.erase(it);
    return 0;
}

OSStatus GetEventParameter(void *event, UInt32 name, UInt32 desired_type, UInt32 *out_actual_type,
                           unsigned long buffer_size, unsigned long *out_actual_size, void *out_data)
{
    State &s = state();
    ++s.parameter_requests;
    // Recorded before the checks, so a test can see a refused request as well.
    s.last_request = {name, desired_type, buffer_size, out_actual_type != nullptr,
                      out_actual_size != nullptr};
    const auto *fake = static_cast<const FakeEvent *>(event);
    // An id is handed out for this one name and type, and only into a buffer of at least 8 bytes,
    // the two 32-bit fields. Otherwise out_data is left alone.
    if (!fake || !fake->has_hotkey_id || name != kEventParamDirectObject ||
        desired_type != typeEventHotKeyID || buffer_size < sizeof(EventHotKeyID))
        return eventParameterNotFoundErr;
    std::memcpy(out_data, &fake->hotkey_id, sizeof(EventHotKeyID));
    if (out_actual_type)
        *out_actual_type = typeEventHotKeyID;
    if (out_actual_size)
        *out_actual_size = sizeof(EventHotKeyID);
    return 0;
}

// ---- The test side ---------------------------------------------------------

void fake_carbon_reset()
{
    // References start again at 1, so one from before the reset may now mean another hot key.
    // Reset with no manager alive.
    state() = State{};
}

void fake_carbon_fail_key(UInt32 key_code, OSStatus status)
{
    state().failing_keys[key_code] = status;
}

void fake_carbon_set_install_status(OSStatus status)
{
    state().install_status = status;
}

void fake_carbon_set_null_target(int null_target)
{
    state().null_target = null_target != 0;
}

void *fake_carbon_target()
{
    // Gives the address even while a null target is configured. It is the same before and after a
    // reset, which assigns to the state in place.
    return &state().application_target;
}

int fake_carbon_install_count()
{
    return static_cast<int>(state().handlers.size());
}

int fake_carbon_install(int index, FakeInstallRecord *out)
{
    // An index out of range answers 0 and leaves *out untouched.
    if (index < 0 || index >= fake_carbon_install_count())
        return 0;
    *out = state().handlers[static_cast<std::size_t>(index)].record;
    return 1;
}

int fake_carbon_live_count()
{
    return static_cast<int>(state().live.size());
}

int fake_carbon_live(int index, FakeHotKeyRecord *out)
{
    if (index < 0 || index >= fake_carbon_live_count())
        return 0;
    *out = state().live[static_cast<std::size_t>(index)].second;
    return 1;
}

int fake_carbon_unregister_count()
{
    return state().unregister_count;
}

OSStatus fake_carbon_fire(UInt32 signature, UInt32 id)
{
    return fire(FakeEvent{true, {signature, id}});
}

OSStatus fake_carbon_fire_unreadable()
{
    return fire(FakeEvent{false, {0, 0}});
}

// Returns how many requests there were since the reset; with none, *out is all zeros.
int fake_carbon_last_parameter_request(FakeParameterRequest *out)
{
    *out = state().last_request;
    return state().parameter_requests;
}

} // extern "C"
