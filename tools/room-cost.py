#!/usr/bin/env python3
"""Measures what an idle room costs: each given build runs in its own Xvfb
with its own local service, signs in as alice, enters room 101 (where the
demo speaker shows one 352x288 video at 15 fps), waits for the room to
settle and then reads the CPU time (user + system, /proc) of the client
process and, apart, of its web engine's page processes over the measured
interval, and at the end of it the memory of both: the proportional set size
(PSS, /proc/PID/smaps_rollup: each shared page counted in equal parts to the
processes sharing it, so the figures add up) and, where /proc gives page
frame numbers (root), the pages they map counted once ("resident"): PSS
shares a library's pages with every other process that maps it, so the
client's PSS falls while another program of the web engine runs on the
machine; the pages counted once do not. Builds given together are
measured in turns, one round each in order, so that they meet the same load;
the load average is printed with every figure, along with the client's
busiest threads and how often each woke. Everything, Xvfb included, runs on
the given cores.

usage: tools/room-cost.py [--rounds N] [--seconds S] [--settle S] [--cores LIST]
                          [--shot DIR] [--hall] BUILD [BUILD...]
BUILD is a build folder holding bin/quaver, bin/quaver-local-service and
share/ (e.g. build/release). Drives the windows with xdotool; --shot keeps a
grab of the screen (ImageMagick's import) from the end of each round; --hall
measures the hall instead, for comparison.
Builds nothing."""

import argparse
import array
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HZ = os.sysconf("SC_CLK_TCK")


def stat_of(path):
    """(name, user + system ticks, parent pid) from a /proc stat file."""
    text = Path(path).read_text()
    close = text.rfind(")")
    fields = text[close + 2:].split()
    return text[text.find("(") + 1:close], int(fields[11]) + int(fields[12]), int(fields[1])


def descendants(pid):
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                parents[int(entry)] = stat_of(f"/proc/{entry}/stat")[2]
            except OSError:
                pass
    found, todo = [], [pid]
    while todo:
        parent = todo.pop()
        children = [child for child, of in parents.items() if of == parent]
        found += children
        todo += children
    return found


def threads_of(pid):
    result = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            name, ticks, _ = stat_of(f"/proc/{pid}/task/{tid}/stat")
            if tid == str(pid):
                name += "(main)"
            switches = 0
            for line in Path(f"/proc/{pid}/task/{tid}/status").read_text().splitlines():
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    switches += int(line.split()[1])
            result[tid] = (name, ticks, switches)
        except OSError:
            pass
    return result


def pss_mb(pid):
    """The process's proportional set size in MB; 0 once it is gone."""
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


def resident_pages(pids):
    """The pages mapped by the processes `pids`, each counted once, in MB;
    None where /proc hides the page frame numbers (not root)."""
    frames = set()
    for pid in pids:
        try:
            with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
                mapping = None
                for line in Path(f"/proc/{pid}/smaps").read_text().splitlines():
                    head = re.match(r"([0-9a-f]+)-([0-9a-f]+) ", line)
                    if head:
                        mapping = int(head.group(1), 16), int(head.group(2), 16)
                    elif line.startswith("Rss:") and mapping and int(line.split()[1]) > 0:
                        pagemap.seek(mapping[0] // 4096 * 8)
                        entries = array.array("Q")
                        entries.frombytes(pagemap.read((mapping[1] - mapping[0]) // 4096 * 8))
                        frames.update(entry & ((1 << 55) - 1) for entry in entries if entry >> 63)
        except OSError:
            pass
    frames.discard(0)
    return len(frames) * 4096 / 1048576.0 if frames else None


def page_processes(pids):
    """Those of the web engine's processes that show pages (renderers)."""
    found = []
    for pid in pids:
        try:
            # The engine rewrites its processes' titles: the arguments may
            # come as one string.
            command = Path(f"/proc/{pid}/cmdline").read_bytes()
        except OSError:
            continue
        if b"--type=renderer" in command:
            found.append(pid)
    return found


def measure(pid, seconds):
    pages = descendants(pid)

    def snapshot():
        page_ticks = {}
        for page in pages:
            try:
                page_ticks[page] = stat_of(f"/proc/{page}/stat")[1]
            except OSError:
                pass
        return stat_of(f"/proc/{pid}/stat")[1], page_ticks, threads_of(pid), time.monotonic()

    before = snapshot()
    time.sleep(seconds)
    after = snapshot()
    elapsed = after[3] - before[3]

    def percent(ticks):
        return 100.0 * ticks / HZ / elapsed

    page_ticks = sum(ticks - before[1][page] for page, ticks in after[1].items() if page in before[1])
    busiest = sorted(((ticks - before[2][tid][1], name, (switches - before[2][tid][2]) / elapsed)
                      for tid, (name, ticks, switches) in after[2].items() if tid in before[2]),
                     reverse=True)[:8]
    # Every process of the web engine (zygotes, GPU, utility, renderers) is
    # the client's memory.
    everyone = [pid] + descendants(pid)
    memory = sum(pss_mb(process) for process in everyone), resident_pages(everyone)
    return percent(after[0] - before[0]), percent(page_ticks), len(pages), len(page_processes(pages)), memory, [
        f"{name} {percent(ticks):.2f}% {wakes:.0f}/s" for ticks, name, wakes in busiest]


def wait_for(what, check, timeout=60.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = check()
        if result:
            return result
        time.sleep(0.2)
    raise RuntimeError(f"timed out waiting for {what}")


class Round:
    """One build's client, local service and Xvfb, stopped by their PIDs."""

    def __init__(self, build, cores, folder):
        self.build, self.cores, self.folder = Path(build), cores, Path(folder)
        self.processes = []

    def start(self, command, **options):
        process = subprocess.Popen(["taskset", "-c", self.cores] + command, **options)
        self.processes.append(process)
        return process

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], env=self.env, capture_output=True, text=True).stdout

    def window(self, title_pattern):
        found = self.xdotool("search", "--onlyvisible", "--name", title_pattern).split()
        return found[0] if found else None

    def open_room(self, hall_only=False):
        display_file = self.folder / "display"
        with open(display_file, "w") as out:
            self.start(["Xvfb", "-displayfd", str(out.fileno()), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                        "-noreset"], pass_fds=(out.fileno(),), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        display = ":" + wait_for("Xvfb's display", lambda: display_file.read_text().strip())
        endpoints = self.folder / "endpoints.txt"
        service_log = self.folder / "service.log"
        self.start([str(self.build / "bin/quaver-local-service"), "--endpoints", str(endpoints)],
                   stdin=subprocess.DEVNULL, stdout=open(service_log, "w"), stderr=subprocess.STDOUT,
                   start_new_session=True)
        wait_for("the local service",
                 lambda: any(line.startswith("ready") for line in service_log.read_text().splitlines()))
        home = self.folder / "home"
        for sub in ("config", "data", "cache", "runtime", "state"):
            (home / sub).mkdir(parents=True, exist_ok=True)
        (home / "runtime").chmod(0o700)
        self.env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", QTWEBENGINE_DISABLE_SANDBOX="1",
                        DBUS_SESSION_BUS_ADDRESS="unix:path=/dev/null/no-session-bus", HOME=str(home),
                        XDG_CONFIG_HOME=str(home / "config"), XDG_DATA_HOME=str(home / "data"),
                        XDG_CACHE_HOME=str(home / "cache"), XDG_RUNTIME_DIR=str(home / "runtime"),
                        XDG_STATE_HOME=str(home / "state"), QUAVER_ENDPOINTS=str(endpoints))
        self.client = self.start([str(self.build / "bin/quaver")], env=self.env, stdout=subprocess.DEVNULL,
                                 stderr=open(self.folder / "client.log", "w"))
        login = wait_for("the login window", lambda: self.window("^Quaver$"))
        self.xdotool("windowfocus", "--sync", login)
        self.xdotool("type", "--delay", "30", "alice")
        self.xdotool("key", "Tab")
        self.xdotool("type", "--delay", "30", "alice-pw")
        self.xdotool("key", "Return")
        hall = wait_for("the hall", lambda: self.window("大厅$"))
        time.sleep(2)  # the room list comes from the service after the window
        if hall_only:
            return hall
        for _ in range(3):
            # The first category's row in the room tree, then its first room.
            self.xdotool("mousemove", "--window", hall, "33", "157", "click", "1")
            for key in ("Right", "Right", "Return"):
                time.sleep(0.3)
                self.xdotool("key", key)
            try:
                return wait_for("room 101", lambda: self.window(r"\(101\)"), timeout=10)
            except RuntimeError:
                pass
        raise RuntimeError("could not enter room 101")

    def stop(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("builds", nargs="+")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--settle", type=float, default=20)
    parser.add_argument("--cores", default="5-7")
    parser.add_argument("--shot")
    parser.add_argument("--hall", action="store_true")
    options = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "taskset") + (("import",) if options.shot else ()):
        if shutil.which(tool) is None:
            sys.exit(f"room-cost: {tool} is not installed")
    for build in options.builds:
        for program in ("quaver", "quaver-local-service"):
            if not os.access(Path(build) / "bin" / program, os.X_OK):
                sys.exit(f"room-cost: {build}/bin/{program} is not built")
    figures = {build: [] for build in options.builds}
    memories = {build: [] for build in options.builds}
    for number in range(1, options.rounds + 1):
        for index, build in enumerate(options.builds):
            with tempfile.TemporaryDirectory(prefix="quaver-cost.") as folder:
                run = Round(build, options.cores, folder)
                try:
                    run.open_room(options.hall)
                    time.sleep(options.settle)
                    client, pages, process_count, renderers, memory, busiest = measure(run.client.pid,
                                                                                       options.seconds)
                    load = Path("/proc/loadavg").read_text().split()[0]
                    if options.shot:
                        shot = Path(options.shot) / f"room-{number}-{index + 1}.png"
                        subprocess.run(["import", "-window", "root", str(shot)], env=run.env, check=True)
                    figures[build].append(client + pages)
                    memories[build].append(memory)
                    resident = f", resident {memory[1]:.1f} MB" if memory[1] is not None else ""
                    print(f"round {number} {build}: {client + pages:.2f} % in all: client {client:.2f} %, "
                          f"{process_count} web engine processes {pages:.2f} %, load {load}; "
                          f"PSS {memory[0]:.1f} MB{resident}, {renderers} page processes", flush=True)
                    print("  " + ", ".join(busiest), flush=True)
                finally:
                    run.stop()
    for build, values in figures.items():
        if values:
            residents = [resident for _, resident in memories[build] if resident is not None]
            resident = f", resident mean {sum(residents) / len(residents):.1f} MB" if residents else ""
            print(f"{build}: client and web engine mean {sum(values) / len(values):.2f} %, PSS mean "
                  f"{sum(pss for pss, _ in memories[build]) / len(values):.1f} MB{resident} over {len(values)} rounds")


if __name__ == "__main__":
    main()
