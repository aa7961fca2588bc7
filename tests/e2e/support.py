"""What both end-to-end suites share: a temporary directory per case, and
watching a running process through /proc."""

import os
import shutil
import tempfile
import time
import unittest

NOBODY = 65534
WAIT_LIMIT = 60  # seconds: a safety net against a hang, not a speed target


def wine_environment(home):
    """Wine's settings for a suite: a prefix of its own inside home, which also
    stands in for the home folder, so that nothing is written to the real one,
    and no menu entries, browser or .NET runtime."""
    prefix = os.path.join(home, "prefix")
    os.makedirs(prefix, exist_ok=True)
    return dict(os.environ, HOME=home, WINEPREFIX=prefix, WINEDEBUG="-all",
                WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml=")


def drop_privileges():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def in_system_call(pid, number, first_argument=None):
    """True once the process sits in the system call (and, if given, with that first argument)."""
    deadline = time.monotonic() + WAIT_LIMIT
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/syscall" % pid) as f:
                fields = f.read().split()
        except OSError:
            return False
        if fields and fields[0] == str(number) and (first_argument is None or
                                                    (len(fields) > 1 and fields[1] == first_argument)):
            return True
        time.sleep(0.005)
    return False


class TemporaryDirectoryCase(unittest.TestCase):
    """A case with a fresh directory that every user may write, removed afterwards."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sovrelin-e2e-")
        os.chmod(self.dir, 0o777)
        self.addCleanup(self.remove_dir)

    def remove_dir(self):
        os.chmod(self.dir, 0o777)
        for root, dirs, _files in os.walk(self.dir):
            for name in dirs:
                os.chmod(os.path.join(root, name), 0o777)
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data, mode=0o666):
        with open(self.path(name), "wb") as f:
            f.write(data)
        os.chmod(self.path(name), mode)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.lexists(self.path(name))

    def reachable_copy(self, executable):
        """A copy of the executable for a run as the unprivileged user, who may
        not reach the build directory; it lies beside the case's directory, so
        that the run sees only the files the case made."""
        folder = tempfile.mkdtemp(prefix="sovrelin-e2e-bin-")
        os.chmod(folder, 0o755)
        self.addCleanup(shutil.rmtree, folder, True)
        return shutil.copy(executable, folder)
