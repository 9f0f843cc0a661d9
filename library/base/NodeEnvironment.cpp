#include "NodeEnvironment.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

QProcessEnvironment nodeEnvironment(const QString &root)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), root);
    environment.insert(QStringLiteral("TMPDIR"), root);
    environment.insert(QStringLiteral("NODE_NO_WARNINGS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("DSH_TELEMETRY_DISABLED"), QStringLiteral("1"));
    return environment;
}

void endWithParent(QProcess &process, ChildPriority priority)
{
    const pid_t parent = getpid();
    process.setChildProcessModifier([parent, priority] {
        // Only async-signal-safe calls here: this runs in the child before exec.
        setpgid(0, 0);
        // Sent when the thread that started us ends; the callers wait on that thread for as
        // long as the child runs, so in effect when we end.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127); // we ended before the signal was set up
        if (priority == ChildPriority::background)
            setpriority(PRIO_PROCESS, 0, 10);
    });
}
