// Linked into the tests only in the ThreadSanitizer build. QProcess starts its children with
// clone(CLONE_VM | CLONE_VFORK): the child runs on the parent's memory, ThreadSanitizer's state of
// the starting thread included, until it execs, and from then on ThreadSanitizer misses that
// thread's locks and reports races under mutexes that are held. Started with fork() instead, which
// ThreadSanitizer follows, the child does the same work on its own copy.
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    va_list ap;
    va_start(ap, arg);
    int* parentTid = va_arg(ap, int*);
    void* tls = va_arg(ap, void*);
    int* childTid = va_arg(ap, int*);
    va_end(ap);
    if ((flags & (CLONE_VM | CLONE_VFORK)) == (CLONE_VM | CLONE_VFORK)) {
        const pid_t pid = fork();
        if (pid == 0) _exit(fn(arg));
        if (pid > 0 && (flags & CLONE_PIDFD)) {
            // The caller waits on the child through the descriptor clone would have given it.
            const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
            if (fd < 0) return -1;
            *parentTid = fd;
        }
        return pid;
    }
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const Clone real = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    return real(fn, stack, flags, arg, parentTid, tls, childTid);
}
