"""Starts a native-messaging host for the browser test and records its life.

The browser starts the program named in a host manifest, hands it the
extension's origin, and kills it about two seconds after the port is dropped;
it then reaps it itself, so the test cannot see the host's exit status. The
test's manifests therefore name a small script that calls `run`: the host runs
as this process's child on the same standard input and output (nothing is
copied), termination signals are passed on to it, and it dies with this
process (PR_SET_PDEATHSIG), so a kill of the launcher is a kill of the host;
the launcher in turn dies with the browser.
Each step is one JSON line in the record file, with CLOCK_MONOTONIC times that
the test compares with its own.
"""

import ctypes
import json
import os
import signal
import subprocess
import sys
import time

PR_SET_PDEATHSIG = 1


def _record(path, **fields):
    fields["t"] = time.monotonic()
    with open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(fields) + "\n")


def run(program, record_path):
    launcher = os.getpid()
    libc = ctypes.CDLL(None, use_errno=True)
    # Should the browser itself die (the test killed), nothing of this stays.
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)

    def die_with_launcher():
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
        if os.getppid() != launcher:  # the launcher died before prctl
            os._exit(70)

    child = subprocess.Popen([program] + sys.argv[1:], preexec_fn=die_with_launcher)
    _record(record_path, event="start", pid=child.pid, launcher=launcher, argv=sys.argv[1:], cwd=os.getcwd())

    def forward(signum, _frame):
        _record(record_path, event="signal", signal=signum)
        try:
            child.send_signal(signum)
        except ProcessLookupError:
            pass

    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT):
        signal.signal(signum, forward)
    status = child.wait()
    _record(record_path, event="end", pid=child.pid, status=status)
    # The browser sees what the host gave: its status, or the signal.
    if status < 0:
        signal.signal(-status, signal.SIG_DFL)
        os.kill(launcher, -status)
    sys.exit(status & 0xFF)
