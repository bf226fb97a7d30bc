"""Processes and time: the monotonic clock every figure is taken on, commands run to their end,
waiting for a condition, and stopping a process we started, by its pid."""

import signal
import subprocess
import time


def mono_ns():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)


def run(args, timeout=10, check=False):
    """Runs a command to its end; returns its stdout (text)."""
    p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                       timeout=timeout, check=check)
    return p.stdout


def wait_until(predicate, timeout, step=0.02):
    until = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= until:
            return value
        time.sleep(step)


def end(proc, timeout=5):
    """Stops a process we started, by its pid: TERM, then KILL after timeout seconds."""
    if proc and proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
