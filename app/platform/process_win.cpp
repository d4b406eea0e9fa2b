#include "platform/process_native.h"

#include <windows.h>

namespace tkl::platform::native
{
namespace
{

using NtProcessCall = LONG(NTAPI *)(HANDLE);

// NtSuspendProcess / NtResumeProcess stop or continue every thread of a
// process at once; ntdll is always loaded.
bool call_ntdll(const char *name, DWORD pid)
{
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
        return false;
    auto call = reinterpret_cast<NtProcessCall>(reinterpret_cast<void *>(::GetProcAddress(ntdll, name)));
    if (!call)
        return false;
    HANDLE handle = ::OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, pid);
    if (!handle)
        return false;
    const bool ok = call(handle) >= 0;
    ::CloseHandle(handle);
    return ok;
}

bool terminate_process(DWORD pid)
{
    HANDLE handle = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (!handle)
        return false;
    const bool ok = ::TerminateProcess(handle, 1) != 0;
    ::CloseHandle(handle);
    return ok;
}

// The job of every child. Its handle is this program's only and is not
// inherited, so the system closes it when the program ends by any means,
// and the job's limit then ends every process in it.
HANDLE children_job()
{
    static const HANDLE job = [] {
        HANDLE handle = ::CreateJobObjectW(nullptr, nullptr);
        if (!handle)
            return HANDLE(nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(handle, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            ::CloseHandle(handle);
            return HANDLE(nullptr);
        }
        return handle;
    }();
    return job;
}

} // namespace

void adopt(QProcess &process)
{
    const HANDLE job = children_job();
    if (!job)
        return;
    HANDLE child =
        ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(process.processId()));
    if (!child)
        return;
    ::AssignProcessToJobObject(job, child);
    ::CloseHandle(child);
}

void prepare(QProcess &process, const ChildOptions &options)
{
    const bool hide = options.hide_console;
    const bool group = options.new_session;
    process.setCreateProcessArgumentsModifier([hide, group](QProcess::CreateProcessArguments *args) {
        if (hide)
            args->flags |= CREATE_NO_WINDOW;
        if (group)
            args->flags |= CREATE_NEW_PROCESS_GROUP;
    });
}

bool send(qint64 pid, Signal signal, bool new_session)
{
    const auto id = static_cast<DWORD>(pid);
    if (pid <= 0)
        return false;
    switch (signal) {
    case Signal::Interrupt:
        // Only a child in a process group of its own can be sent a break
        // without hitting this program too.
        return new_session && ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, id) != 0;
    case Signal::Terminate:
    case Signal::Kill:
        // A console program without a window has no polite way to be asked
        // to close; callers ask first through its standard input.
        return terminate_process(id);
    case Signal::Suspend:
        return call_ntdll("NtSuspendProcess", id);
    case Signal::Resume:
        return call_ntdll("NtResumeProcess", id);
    }
    return false;
}

} // namespace tkl::platform::native
