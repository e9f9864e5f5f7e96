#include "platform/Platform.h"

#include <algorithm>
#include <fcntl.h>
#include <io.h>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <string>
#include <vector>

// clang-format off
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <aclapi.h>
#include <shellapi.h>
#include <tlhelp32.h>
// clang-format on

namespace Platform {

namespace {

std::wstring wide(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

QString errorText(DWORD code)
{
    wchar_t buf[512] = {};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                   0, buf, DWORD(std::size(buf)), nullptr);
    const QString text = QString::fromWCharArray(buf, int(n)).trimmed();
    return text.isEmpty() ? QStringLiteral("error %1").arg(code) : text;
}

// A TOKEN_USER record; empty when the token cannot be read.
std::vector<unsigned char> processUser(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> record(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, record.data(), size, &size))
        record.clear();
    CloseHandle(token);
    return record;
}

PSID sidOf(const std::vector<unsigned char>& record)
{
    return record.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(record.data())->User.Sid;
}

// A DACL that grants the user everything and nobody else anything; LocalFree it.
PACL userOnlyAcl(PSID user)
{
    EXPLICIT_ACCESS_W access{};
    access.grfAccessPermissions = FILE_ALL_ACCESS;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    access.Trustee.ptstrName = static_cast<LPWSTR>(user);
    PACL acl = nullptr;
    if (SetEntriesInAclW(1, &access, nullptr, &acl) != ERROR_SUCCESS)
        return nullptr;
    return acl;
}

// Whether someone other than the user, the system account and the administrators may read the file.
bool openToOthers(HANDLE file, PSID user)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;            // cannot tell; the file opened, so it is at least the user's
    bool open = dacl == nullptr; // no DACL at all: everyone has every right
    ACL_SIZE_INFORMATION info{};
    if (dacl && GetAclInformation(dacl, &info, sizeof info, AclSizeInformation)) {
        for (DWORD i = 0; i < info.AceCount && !open; ++i) {
            void* entry = nullptr;
            if (!GetAce(dacl, i, &entry))
                continue;
            const auto* header = static_cast<const ACE_HEADER*>(entry);
            if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
                continue;
            const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
            PSID sid = const_cast<DWORD*>(&allowed->SidStart);
            const ACCESS_MASK reading = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
            open = (allowed->Mask & reading) != 0 && !EqualSid(sid, user) &&
                   !IsWellKnownSid(sid, WinLocalSystemSid) &&
                   !IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
        }
    }
    LocalFree(descriptor);
    return open;
}

// The child starts suspended; once it is in its job, its threads run.
bool resumeThreads(DWORD pid)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    bool resumed = false;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != pid)
            continue;
        if (HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
            resumed = ResumeThread(thread) != DWORD(-1) || resumed;
            CloseHandle(thread);
        }
    }
    CloseHandle(snapshot);
    return resumed;
}

std::atomic<bool>* s_stop = nullptr;
std::atomic<int> s_interrupts{0};

BOOL WINAPI onConsoleEvent(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE; // closing the console, logging off: the default ending
    // A second interrupt ends the process at once.
    if (s_interrupts.fetch_add(1) > 0)
        return FALSE;
    if (s_stop)
        s_stop->store(true);
    return TRUE;
}

} // namespace

QString UserDataRoot()
{
    const QString local = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
    if (!local.isEmpty() && QDir::isAbsolutePath(local))
        return local;
    // Qt asks the shell for the same folder.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

PrivateFileContent ReadPrivateFile(const QString& path, qint64 maxBytes)
{
    PrivateFileContent out;
    const std::wstring name = wide(path);
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            out.result = PrivateRead::Missing;
        else if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            out.result = PrivateRead::NotRegular;
        out.error = errorText(code);
        return out;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        out.result = PrivateRead::NotRegular;
        CloseHandle(file);
        return out;
    }
    const std::vector<unsigned char> user = processUser(GetCurrentProcess());
    if (sidOf(user) && openToOthers(file, sidOf(user))) {
        // Someone widened the rights; the file must stay the user's own.
        out.wasOpenToOthers = true;
        DWORD code = ERROR_NOT_ENOUGH_MEMORY;
        if (PACL acl = userOnlyAcl(sidOf(user))) {
            code = SetNamedSecurityInfoW(const_cast<wchar_t*>(name.c_str()), SE_FILE_OBJECT,
                                         DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, acl, nullptr);
            LocalFree(acl);
        }
        if (code != ERROR_SUCCESS)
            out.narrowError = errorText(code);
    }
    char buf[512];
    while (out.bytes.size() <= maxBytes) {
        DWORD n = 0;
        const auto want = DWORD(std::min<qint64>(qint64(sizeof buf), maxBytes + 1 - out.bytes.size()));
        if (!ReadFile(file, buf, want, &n, nullptr)) {
            out.error = errorText(GetLastError());
            out.bytes.fill('\0');
            out.bytes.clear();
            CloseHandle(file);
            return out;
        }
        if (n == 0)
            break;
        out.bytes.append(buf, qsizetype(n));
    }
    SecureZeroMemory(buf, sizeof buf);
    CloseHandle(file);
    out.result = PrivateRead::Ok;
    return out;
}

// Writes a file with the user-only DACL set at creation next to the target, then moves it into
// place; a move without MOVEFILE_REPLACE_EXISTING never replaces a file.
PrivateCreate CreatePrivateFile(const QString& path, const QByteArray& bytes, QString* error)
{
    auto fail = [error](DWORD code) {
        if (error)
            *error = errorText(code);
        return PrivateCreate::Failed;
    };
    const std::vector<unsigned char> user = processUser(GetCurrentProcess());
    if (!sidOf(user))
        return fail(GetLastError());
    PACL acl = userOnlyAcl(sidOf(user));
    if (!acl)
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    SECURITY_DESCRIPTOR descriptor{};
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
    // Protected: the folder's inheritable entries do not widen it.
    SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), &descriptor, FALSE};

    const std::wstring target = wide(path);
    const std::wstring temp = wide(
        path +
        QStringLiteral(".new-%1-%2").arg(GetCurrentProcessId()).arg(QRandomGenerator::system()->generate()));
    HANDLE file =
        CreateFileW(temp.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD createCode = GetLastError();
    LocalFree(acl);
    if (file == INVALID_HANDLE_VALUE)
        return fail(createCode);
    qsizetype done = 0;
    bool written = true;
    while (written && done < bytes.size()) {
        DWORD n = 0;
        written = WriteFile(file, bytes.constData() + done, DWORD(bytes.size() - done), &n, nullptr) && n > 0;
        done += qsizetype(n);
    }
    written = written && FlushFileBuffers(file);
    const DWORD writeCode = GetLastError();
    CloseHandle(file);
    if (!written) {
        DeleteFileW(temp.c_str());
        return fail(writeCode);
    }
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        DeleteFileW(temp.c_str());
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
            return PrivateCreate::Exists;
        return fail(code);
    }
    return PrivateCreate::Created;
}

bool ProcessIsRunning(qint64 pid)
{
    if (pid <= 0 || pid > qint64(MAXDWORD))
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED; // it exists, under another account
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

bool StartElevated(const QString& program, QString* error)
{
    const std::wstring file = wide(program);
    const auto rc = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"runas", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (rc > 32)
        return true;
    if (error)
        *error = QStringLiteral("code %1").arg(rc);
    return false;
}

bool RunsAsSuperUser()
{
    return false; // the engine's sandbox runs for administrators too
}

ChildLimits::ChildLimits(qint64 addressSpaceBytes, int cpuSeconds)
    : m_addressSpace(std::max<qint64>(addressSpaceBytes, 0)), m_cpuSeconds(std::max(cpuSeconds, 1))
{
}

ChildLimits::~ChildLimits()
{
    if (m_job)
        CloseHandle(static_cast<HANDLE>(m_job)); // kills a child still in it
}

void ChildLimits::Prepare(QProcess& child)
{
    // Suspended until Confine has put it in its job, so it never runs unbounded.
    child.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* arguments) { arguments->flags |= CREATE_SUSPENDED; });
}

bool ChildLimits::Confine(QProcess& child)
{
    const qint64 pid = child.processId();
    if (pid <= 0 || m_job)
        return false;
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return false;
    m_job = job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    auto& basic = limits.BasicLimitInformation;
    // No error dialog and no crash report on a crafted file; no further programs; no life beyond the caller.
    basic.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION |
                       JOB_OBJECT_LIMIT_ACTIVE_PROCESS | JOB_OBJECT_LIMIT_PROCESS_TIME;
    basic.ActiveProcessLimit = 1;
    basic.PerProcessUserTimeLimit.QuadPart = LONGLONG(m_cpuSeconds) * 10'000'000; // 100 ns units
    if (m_addressSpace > 0) {
        basic.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        limits.ProcessMemoryLimit = SIZE_T(m_addressSpace);
    }
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return false;
    HANDLE process = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(pid));
    if (!process)
        return false;
    const bool assigned = AssignProcessToJobObject(job, process);
    CloseHandle(process);
    return assigned && resumeThreads(DWORD(pid));
}

void InstallStopHandler(std::atomic<bool>* stop)
{
    s_stop = stop;
    s_interrupts.store(0);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

std::FILE* DivertStandardOutput(bool toStandardError)
{
    std::fflush(stdout);
    const int saved = _dup(_fileno(stdout));
    if (saved < 0)
        return nullptr;
    // Binary: the program's output leaves byte for byte, line feeds unchanged.
    std::FILE* out = _fdopen(saved, "wb");
    if (!out) {
        _close(saved);
        return nullptr;
    }
    if (toStandardError) {
        _dup2(_fileno(stderr), _fileno(stdout));
    } else {
        const int null = _open("NUL", _O_WRONLY);
        if (null >= 0) {
            _dup2(null, _fileno(stdout));
            _close(null);
        }
    }
    return out;
}

// A console that takes the progress line's control sequences once they are switched on.
bool StandardErrorIsTerminal()
{
    if (!_isatty(_fileno(stderr)))
        return false;
    HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return GetConsoleMode(console, &mode) &&
           ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
            SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING));
}

LockHandle LockFile(const QString& path, QString* openError)
{
    if (openError)
        openError->clear();
    if (path.isEmpty()) {
        if (openError)
            *openError = QStringLiteral("no data folder");
        return NoLock;
    }
    // Shared open, so the holder's note in the file stays readable; the lock itself is a byte range
    // far past any content, which the system frees with the handle.
    const std::wstring name = wide(path);
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // A sharing violation is a holder that opened the file exclusively (earlier versions did).
        if (const DWORD code = GetLastError(); code != ERROR_SHARING_VIOLATION && openError)
            *openError = errorText(code);
        return NoLock;
    }
    OVERLAPPED range{};
    range.OffsetHigh = 0x7fffffff;
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        const DWORD code = GetLastError();
        CloseHandle(file);
        if (code != ERROR_LOCK_VIOLATION && openError)
            *openError = errorText(code);
        return NoLock;
    }
    return reinterpret_cast<LockHandle>(file);
}

void UnlockFile(LockHandle handle)
{
    if (handle == NoLock)
        return;
    HANDLE file = reinterpret_cast<HANDLE>(handle);
    OVERLAPPED range{};
    range.OffsetHigh = 0x7fffffff;
    UnlockFileEx(file, 0, 1, 0, &range); // closing the handle frees it as well
    CloseHandle(file);
}

bool LocalPeerIsSameUser(qintptr socketDescriptor)
{
    // A local socket here is a named pipe; its descriptor is the pipe's handle.
    HANDLE pipe = reinterpret_cast<HANDLE>(socketDescriptor);
    ULONG pid = 0;
    if (socketDescriptor == -1 || !GetNamedPipeClientProcessId(pipe, &pid) || pid == 0)
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return false;
    const std::vector<unsigned char> peer = processUser(process);
    CloseHandle(process);
    const std::vector<unsigned char> self = processUser(GetCurrentProcess());
    return sidOf(peer) && sidOf(self) && EqualSid(sidOf(peer), sidOf(self));
}

qsizetype LocalSocketPathLimit()
{
    return 0; // named pipes take names, not data folder paths
}

} // namespace Platform
