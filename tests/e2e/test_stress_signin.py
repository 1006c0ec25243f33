"""Many processes on one sign-in directory at once, against the real Secret Service and the
stand-in service: lock holders that store records, sign-out drivers, the program's own
command-line sign-out and state modes, and readers of the record and of the marker.

What must hold: never two holders of the device lock; every sign-out advances the marker by
exactly one past a value set far in the future (a lost or doubled step shows); the record, when
there is one, is always whole; a logout request for every record removed; no lock file left,
also when the run starts on a stale lock file."""
import json
import os
import subprocess
import threading
import time
import unittest

import harness

SERVICE = "ir.zelvo.desktop.signin"
ACCOUNT = "shared"
TOKEN_ALPHABET = set("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-./=_~")
USER_ALPHABET = set("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-")


def whole_record(text):
    """True when `text` is the compact JSON of a valid record, members in their order."""
    try:
        record = json.loads(text)
    except ValueError:
        return False
    if not isinstance(record, dict) or list(record) != ["v", "user_id", "refresh_token",
                                                        "updated_at"]:
        return False
    user, token = record["user_id"], record["refresh_token"]
    return (record["v"] == 1 and isinstance(user, str) and 1 <= len(user) <= 64
            and set(user) <= USER_ALPHABET and isinstance(token, str)
            and 16 <= len(token) <= 4096 and set(token) <= TOKEN_ALPHABET
            and isinstance(record["updated_at"], int)
            and json.dumps(record, separators=(",", ":")) == text)


class Watcher(threading.Thread):
    """Reads the record and the marker over and over while the processes run."""

    def __init__(self, marker_path, floor):
        super().__init__(daemon=True)
        self.marker_path = marker_path
        self.floor = floor
        self.stop = threading.Event()
        self.record_reads = 0
        self.broken_records = []
        self.marker_reads = []

    def run(self):
        while not self.stop.is_set():
            text = harness.secret_lookup(service=SERVICE, username=ACCOUNT)
            self.record_reads += 1
            if text is not None and not whole_record(text):
                self.broken_records.append(text)
            try:
                with open(self.marker_path, "rb") as f:
                    self.marker_reads.append(f.read())
            except OSError:
                pass
            time.sleep(0.01)


# ZELVO_STRESS_SCALE multiplies the rounds of every driver, for longer runs by hand.
SCALE = max(1, int(os.environ.get("ZELVO_STRESS_SCALE") or 1))


class LockAndMarkerStressTest(harness.E2ETestCase):
    SANDBOX = "--service --keyring"

    HOLDERS, HOLD_ROUNDS = 12, 40 * SCALE
    SIGNOUT_DRIVERS, SIGNOUT_ROUNDS = 6, 20 * SCALE
    PROGRAM_SIGNOUTS = 10
    PROGRAM_STATES = 6

    def setUp(self):
        super().setUp()
        self.driver = os.environ.get("ZELVO_SIGNIN_STRESS")
        if not self.driver or not os.path.exists(self.driver):
            self.skipTest("ZELVO_SIGNIN_STRESS is not set: the stress driver is not built")

    def spawn(self, args, env):
        return subprocess.Popen([self.driver] + args, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)

    def test_many_processes_share_the_lock_the_marker_and_the_record(self):
        signin_dir = os.path.join(self.profile.dir, "signin")
        witnesses = os.path.join(self.profile.dir, "witnesses")
        os.makedirs(signin_dir)
        os.makedirs(witnesses)
        marker = os.path.join(signin_dir, "signed-out-at")
        # Far ahead of the clock: each sign-out then writes exactly one more than before.
        floor = int(time.time() * 1000) + 10 ** 12
        with open(marker, "w") as f:
            f.write("%d\n" % floor)
        # A lock left by a holder that died 21 s ago: the first takers all meet it at once.
        stale = os.path.join(signin_dir, "device.lock")
        with open(stale, "w") as f:
            f.write("1\n")
        old = time.time() - 21
        os.utime(stale, (old, old))
        env = harness.program_env(self.profile, {"ZELVO_SIGNIN_DIR": signin_dir},
                                  display=False)

        watcher = Watcher(marker, floor)
        watcher.start()
        started = time.monotonic()
        drivers = [self.spawn(["hold", signin_dir, str(self.HOLD_ROUNDS), witnesses], env)
                   for _ in range(self.HOLDERS)]
        drivers += [self.spawn(["signout", signin_dir, str(self.SIGNOUT_ROUNDS)], env)
                    for _ in range(self.SIGNOUT_DRIVERS)]
        programs = [self.launch(["--zelvo-signout"], env={"ZELVO_SIGNIN_DIR": signin_dir},
                                display=False) for _ in range(self.PROGRAM_SIGNOUTS)]
        programs += [self.launch(["--zelvo-signin-state"],
                                 env={"ZELVO_SIGNIN_DIR": signin_dir}, display=False)
                     for _ in range(self.PROGRAM_STATES)]

        reports = []
        for driver in drivers:
            out, err = driver.communicate(timeout=240 * SCALE)
            self.assertEqual(driver.returncode, 0, err)
            reports.append(json.loads(out))
        codes = [program.wait(240 * SCALE) for program in programs]
        watcher.stop.set()
        watcher.join()
        elapsed = time.monotonic() - started

        holds = reports[:self.HOLDERS]
        signouts = reports[self.HOLDERS:]
        taken = sum(r["taken"] for r in holds)
        self.assertEqual(sum(r["doubles"] for r in holds), 0)
        self.assertEqual(sum(r["lost_records"] for r in holds), 0)
        self.assertEqual(sum(r["store_failures"] for r in holds), 0)
        with open(os.path.join(witnesses, "count")) as f:
            self.assertEqual(int(f.read()), taken)  # no update lost to a second holder

        sign_outs = programs[:self.PROGRAM_SIGNOUTS]
        removed = sum(r["removed"] for r in signouts)
        succeeded = removed + sum(r["no_record"] for r in signouts)
        self.assertEqual(sum(r["no_vault"] for r in signouts), 0)
        for program, code in zip(sign_outs, codes):
            if code == 0:
                succeeded += 1
                removed += "(record removed)" in program.stdout
            else:
                self.assertEqual((code, program.stderr),
                                 (2, "shared sign-in: sign-out failed (busy)\n"))
        for program, code in zip(programs[self.PROGRAM_SIGNOUTS:], codes[self.PROGRAM_SIGNOUTS:]):
            self.assertEqual(code, 0)
            self.assertIn(program.stdout, ("shared sign-in: signed in\n",
                                           "shared sign-in: signed out\n"))
        self.assertGreater(succeeded, 0)

        # The marker rose by exactly one per sign-out, and never went back for a reader.
        with open(marker) as f:
            self.assertEqual(f.read(), "%d\n" % (floor + succeeded))
        seen = [int(t) for t in watcher.marker_reads if t.strip().isdigit()]
        whole = [v for v in seen if v >= floor]
        self.assertEqual(whole, sorted(whole))

        self.assertEqual(watcher.broken_records, [])
        final = harness.secret_lookup(service=SERVICE, username=ACCOUNT)
        self.assertTrue(final is None or whole_record(final), final)
        self.assertEqual(len(self.service.requests("/api/auth/logout")), removed)
        self.assertEqual(sorted(os.listdir(signin_dir)), ["signed-out-at"])

        busy = (sum(r["busy"] for r in holds) + sum(r["busy"] for r in signouts)
                + sum(1 for c in codes[:self.PROGRAM_SIGNOUTS] if c != 0))
        print("\nstress: %d processes; %d lock holds, %d sign-outs (%d removed a record), "
              "%d busy, %d record reads, %d marker reads, %.1f s"
              % (len(drivers) + len(programs), taken, succeeded, removed, busy,
                 watcher.record_reads, len(watcher.marker_reads), elapsed))


if __name__ == "__main__":
    unittest.main()
