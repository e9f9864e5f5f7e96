// Preloaded into the program by the crash tests to hold it still at one exact moment of saving
// settings.ini, so that the kill lands there and not a millisecond before or after.
//   CRASHPOINT=before  stops just before the new file is put in place (the old one must survive);
//   CRASHPOINT=after   stops just after it is in place (the new one must be whole).
// On stopping it creates the file named by CRASHPOINT_MARKER and waits for the kill.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool isSettingsFile(const char* path)
{
    const char* name = path ? std::strrchr(path, '/') : nullptr;
    name = name ? name + 1 : path;
    return name && std::strncmp(name, "settings.ini", 12) == 0;
}

bool wanted(const char* point)
{
    const char* chosen = std::getenv("CRASHPOINT");
    return chosen && std::strcmp(chosen, point) == 0;
}

[[noreturn]] void holdForTheKill()
{
    if (const char* marker = std::getenv("CRASHPOINT_MARKER")) {
        const int fd = ::open(marker, O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    for (;;)
        ::pause();
}

template <typename F> F real(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

// The unnamed temporary file is linked in under the final name or a neighbour of it.
int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags)
{
    if (wanted("before") && isSettingsFile(newpath))
        holdForTheKill();
    static const auto next = real<int (*)(int, const char*, int, const char*, int)>("linkat");
    const int result = next(olddirfd, oldpath, newdirfd, newpath, flags);
    const char* name = std::strrchr(newpath, '/');
    if (result == 0 && wanted("after") && name && std::strcmp(name, "/settings.ini") == 0)
        holdForTheKill(); // there was no file yet: this link was the save
    return result;
}

int rename(const char* oldpath, const char* newpath)
{
    if (wanted("before") && isSettingsFile(newpath))
        holdForTheKill();
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    const int result = next(oldpath, newpath);
    if (result == 0 && wanted("after") && isSettingsFile(newpath))
        holdForTheKill();
    return result;
}

} // extern "C"
