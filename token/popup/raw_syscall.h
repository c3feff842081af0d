// SPDX-License-Identifier: Apache-2.0
// Token layer, pop-up channel: system calls made directly, for the child of
// a fork inside a host. There nothing may go through the C library's public
// names: a library preloaded into the host may replace them, and its
// wrapper may wait for a lock (the dynamic loader's, its own) that a thread
// of the parent held at the fork and that no one in the child will release.
// Results follow the kernel: a negative value is -errno.
#pragma once

#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>

namespace popup::raw {

inline long sys(long nr, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0)
{
#if defined(__x86_64__)
    register long r10 __asm__("r10") = d;
    register long r8 __asm__("r8") = e;
    long ret;
    __asm__ volatile("syscall"
                     : "=a"(ret)
                     : "a"(nr), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                     : "rcx", "r11", "memory");
    return ret;
#elif defined(__aarch64__)
    register long x8 __asm__("x8") = nr;
    register long x0 __asm__("x0") = a;
    register long x1 __asm__("x1") = b;
    register long x2 __asm__("x2") = c;
    register long x3 __asm__("x3") = d;
    register long x4 __asm__("x4") = e;
    __asm__ volatile("svc 0"
                     : "+r"(x0)
                     : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4)
                     : "memory", "cc");
    return x0;
#else
#error "direct system calls are written for x86_64 and aarch64 only"
#endif
}

inline int rawClose(int fd) { return static_cast<int>(sys(SYS_close, fd)); }

/// close_range(first, ~0): -ENOSYS on kernels before 5.9.
inline int rawCloseFrom(int first) { return static_cast<int>(sys(SYS_close_range, first, ~0L, 0)); }

inline int rawOpen(const char* path, int flags)
{
    return static_cast<int>(sys(SYS_openat, AT_FDCWD, reinterpret_cast<long>(path), flags));
}

inline int rawDup3(int from, int to) { return static_cast<int>(sys(SYS_dup3, from, to, 0)); }

/// A duplicate of fd at or above minFd, closed on exec.
inline int rawDupAbove(int fd, int minFd)
{
    return static_cast<int>(sys(SYS_fcntl, fd, F_DUPFD_CLOEXEC, minFd));
}

inline int rawPipe(int fds[2])
{
    return static_cast<int>(sys(SYS_pipe2, reinterpret_cast<long>(fds), O_CLOEXEC));
}

inline long rawRead(int fd, void* buf, unsigned long n)
{
    return sys(SYS_read, fd, reinterpret_cast<long>(buf), static_cast<long>(n));
}

inline long rawWrite(int fd, const void* buf, unsigned long n)
{
    return sys(SYS_write, fd, reinterpret_cast<long>(buf), static_cast<long>(n));
}

/// fork(): 0 in the child, the child's id in the parent.
inline int rawFork() { return static_cast<int>(sys(SYS_clone, SIGCHLD)); }

inline int rawSetsid() { return static_cast<int>(sys(SYS_setsid)); }

/// Default action for sig (an all-zero kernel sigaction is SIG_DFL).
inline void rawSignalDefault(int sig)
{
    unsigned long action[4] = {};
    sys(SYS_rt_sigaction, sig, reinterpret_cast<long>(action), 0, sizeof(unsigned long));
}

inline void rawUnblockAllSignals()
{
    unsigned long none = 0;
    sys(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, sizeof(none));
}

inline int rawExecve(const char* path, char* const argv[], char* const envp[])
{
    return static_cast<int>(sys(SYS_execve, reinterpret_cast<long>(path),
                                reinterpret_cast<long>(argv), reinterpret_cast<long>(envp)));
}

[[noreturn]] inline void rawExit(int status)
{
    for (;;) sys(SYS_exit_group, status);
}

}  // namespace popup::raw
