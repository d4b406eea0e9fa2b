// A stand-in for CoreGraphics' two screen-capture access functions, with
// control functions for the permission tests.

namespace
{

struct State {
    bool granted = false;
    bool grant_on_request = false;
    int preflight_calls = 0;
    int request_calls = 0;
};

State &state()
{
    static State s;
    return s;
}

} // namespace

extern "C" {

bool CGPreflightScreenCaptureAccess()
{
    ++state().preflight_calls;
    return state().granted;
}

bool CGRequestScreenCaptureAccess()
{
    ++state().request_calls;
    if (state().grant_on_request)
        state().granted = true;
    return state().granted;
}

void fake_cg_reset()
{
    state() = State{};
}
void fake_cg_set_granted(int granted)
{
    state().granted = granted != 0;
}
void fake_cg_set_grant_on_request(int grant)
{
    state().grant_on_request = grant != 0;
}
int fake_cg_preflight_calls()
{
    return state().preflight_calls;
}
int fake_cg_request_calls()
{
    return state().request_calls;
}

} // extern "C"
