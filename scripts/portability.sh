#!/usr/bin/env bash
# The program's sources use portable C++ and Qt only; every system header and system call lives in
# src/core/platform/, which has one POSIX and one Win32 implementation. Fails, naming the line,
# when one appears anywhere else under src/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# POSIX and Win32 headers.
headers='#[[:space:]]*include[[:space:]]*<(unistd|fcntl|signal|csignal|pwd|grp|dlfcn|poll|termios|netdb|spawn|syslog|io|direct|process|windows|winsock2?|ws2tcpip|shellapi|shlobj|aclapi|sddl|tlhelp32|psapi|winbase|winnt|(sys|arpa|netinet|net)/[a-z_/]+)\.h>|#[[:space:]]*include[[:space:]]*<csignal>'
# System calls by name, as a free or ::-qualified call (a member call such as child.kill() is
# Qt's). open/close/read/write only with ::, since the program has its own functions by those names.
calls='(^|[^A-Za-z0-9_.>:]|[^A-Za-z0-9_]::)(getuid|geteuid|getgid|getpid|getppid|fsync|fdatasync|fchmod|chmod|umask|flock|lockf|fcntl|dup|dup2|fdopen|isatty|sigaction|sigemptyset|kill|setrlimit|getrlimit|_exit|unlink|link|symlink|fork|execv[pe]*|waitpid|mkstemp|close_range|getsockopt|getpeereid|CreateFileW|ShellExecuteW|SetConsoleCtrlHandler|GetLastError)[[:space:]]*\(|(^|[^A-Za-z0-9_])::(open|close|read|write|stat|fstat|lstat|socket)[[:space:]]*\(|std::signal[[:space:]]*\(|"/proc/|"/dev/null"'

status=0
while IFS= read -r file; do
  # Drop // comments, so prose about a call does not count.
  hits=$(sed -E 's@(^|[^:"])//.*$@\1@' "$file" | grep -nE "$headers|$calls" || true)
  if [ -n "$hits" ]; then
    while IFS= read -r hit; do
      echo "portability: $file:${hit%%:*}: system call or header outside src/core/platform: ${hit#*:}"
    done <<<"$hits"
    status=1
  fi
done < <(git ls-files --cached --others --exclude-standard 'src/*.cpp' 'src/*.h' 'src/*.c' | grep -v '^src/core/platform/')

if [ "$status" -eq 0 ]; then
  echo "portability: no system header or call outside src/core/platform"
fi
exit "$status"
