#!/usr/bin/env python3
"""Records chat latency on loopback: the local service and two consoles
(alice and bob in room 101); alice says N numbered lines, and each is timed
from the moment it is written to alice's console until bob's console prints
it (the room manager's delegate heard it). The first line is said as soon as
both are in the room, while the entry's own work may still be running, and is
reported on its own; the others make the steady state. Against it stand two
round trips
of the same run: the room round trip (alice's private line to herself: her
room kernel, the room service and her room kernel again, to her delegate)
and the bare loopback TCP round trip to the room service (a connect).

usage: tools/chat-latency.py [--count N] [--preset dev] [--out FILE]
Builds nothing: run `cmake --build --preset dev --target quaver-console
quaver-local-service` first."""

import argparse
import os
import queue
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
WAIT = 20.0


class Child:
    """A process whose output lines are read with their arrival times."""

    def __init__(self, argv, env, err):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err,
                                     env=env, text=True, encoding="utf-8", errors="replace", bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put((time.monotonic(), line.rstrip("\n")))

    def send(self, line):
        sent = time.monotonic()
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return sent

    def wait_for(self, pattern, timeout=WAIT):
        """The arrival time and text of the next line matching `pattern`."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no line matching {pattern!r}")
            try:
                at, line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if re.search(pattern, line):
                return at, line

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()


def person(number):
    """A user or room as the console names it: "name(id)", or the bare id
    when it has no name."""
    return rf"(?:{number}|[^()]*\({number}\))"


def summary(name, seconds):
    ms = sorted(s * 1000 for s in seconds)
    p95 = ms[min(len(ms) - 1, int(round(0.95 * (len(ms) - 1))))]
    return (f"{name}: n {len(ms)}, median {statistics.median(ms):.2f} ms, p95 {p95:.2f} ms, "
            f"min {ms[0]:.2f} ms, max {ms[-1]:.2f} ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--count", type=int, default=50)
    parser.add_argument("--preset", default="dev")
    parser.add_argument("--out")
    args = parser.parse_args()
    if args.count < 3:
        parser.error("--count must be 3 or more")
    bin_dir = ROOT / "build" / args.preset / "bin"
    for program in ("quaver-local-service", "quaver-console"):
        if not (bin_dir / program).exists():
            sys.exit(f"{bin_dir / program} is missing; build it first (see --help)")

    children = []
    with tempfile.TemporaryDirectory(prefix="quaver-latency.") as run:
        run = Path(run)
        try:
            endpoints = run / "endpoints.txt"
            service = Child([str(bin_dir / "quaver-local-service"), "--endpoints", str(endpoints),
                             "--quiet"], dict(os.environ), open(run / "service.err", "w"))
            children.append(service)
            _, listening = service.wait_for(r"^room service on ")
            host, port = re.match(r"^room service on (\S+):(\d+)$", listening).groups()
            service.wait_for(r"^ready")

            consoles = {}
            for name, user in (("alice", "5001"), ("bob", "5002")):
                home = run / name
                env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / "config"),
                           XDG_DATA_HOME=str(home / "data"), DBUS_SESSION_BUS_ADDRESS="disabled:")
                home.mkdir()
                console = Child([str(bin_dir / "quaver-console"), "--endpoints", str(endpoints), "--meter-audio"],
                                env, open(run / f"{name}.err", "w"))
                children.append(console)
                console.wait_for(r"^ready$")
                console.send(f"login {name} {name}-pw")
                console.wait_for(rf"^login: ok {person(user)}$")
                console.send("enter 101")
                console.wait_for(rf"^room: entered {person('101')}$")
                consoles[name] = console
            alice, bob = consoles["alice"], consoles["bob"]
            alice.wait_for(r"^users: 2 ")

            one_way = []
            for i in range(args.count):
                sent = alice.send(f"say latency {i}")
                heard, _ = bob.wait_for(rf"^public {person('5001')}: latency {i}$")
                one_way.append(heard - sent)

            room_trip = []
            for i in range(args.count):
                sent = alice.send(f"tell 5001 trip {i}")
                heard, _ = alice.wait_for(rf"^private {person('5001')} -> {person('5001')}: trip {i}$")
                room_trip.append(heard - sent)

            tcp_trip = []
            for _ in range(args.count):
                started = time.monotonic()
                with socket.create_connection((host, int(port)), timeout=WAIT):
                    tcp_trip.append(time.monotonic() - started)
        finally:
            for child in reversed(children):
                child.stop()

    load = " ".join(Path("/proc/loadavg").read_text().split()[:3])
    lines = [
        f"# chat latency on loopback, {time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime())}, "
        f"{os.cpu_count()} cores, load {load}",
        f"first chat line after entering the room: {one_way[0] * 1000:.2f} ms",
        summary("chat, alice's send to bob's delegate, steady state (lines after the first)", one_way[1:]),
        summary("room round trip, alice's private line to herself", room_trip),
        summary("loopback TCP round trip (connect to the room service)", tcp_trip),
        f"ratio: chat one way / room round trip {statistics.median(one_way[1:]) / statistics.median(room_trip):.2f}",
    ]
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    if args.out:
        Path(args.out).write_text(text)


if __name__ == "__main__":
    main()
