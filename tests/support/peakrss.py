#!/usr/bin/python3
"""Runs a command and prints its peak resident size in kilobytes, then exits with its code.

The command is forked from this small process rather than from the test: a child's
ru_maxrss also counts the memory of the process it was forked from (and, when started
with vfork as posix_spawn does, that process's own peak), so a test forking it directly
would measure itself. The command's standard output is dropped; its errors pass through.
"""
import os
import sys

pid = os.fork()
if pid == 0:
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 1)
    try:
        os.execv(sys.argv[1], sys.argv[1:])
    finally:
        os._exit(127)
_, status, usage = os.wait4(pid, 0)
print(usage.ru_maxrss, flush=True)
sys.exit(os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else 1)
