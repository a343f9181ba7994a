#!/usr/bin/env python3
"""Measures what a room costs: each given build runs in its own Xvfb with
its own local service, signs in as alice, enters room 101 (where the demo
speaker shows one 352x288 video at 15 fps), waits for the room to settle
and then reads the CPU time (user + system, /proc) of the client process
and, apart, of its web engine's page processes over the measured interval,
how often the client's main thread woke, and at the end of it the memory of
both: the pages they map counted once ("resident", where /proc gives page
frame numbers: root), which is the figure to go by, and the proportional
set size (PSS, /proc/PID/smaps_rollup: each shared page counted in equal
parts to the processes sharing it, so the figures add up). PSS shares a
library's pages with every other process that maps it, so the client's PSS
falls while another program of the web engine runs on the machine; the
pages counted once do not.

With --busy LINES the room is then made busy and measured again: bob joins
from a console and speaks on a second mic with its test picture and tone,
and the service's demo members say LINES lines a second with faces, a third
of them whispered to alice, with a rose for her and a loudspeaker line now
and then. Each line's time from the service sending it (the client has it
a loopback hop later) to its node in the log's page is taken too (median and
99th percentile): the page is watched from outside through the web engine's
remote debugging port, which in this mode is open for the idle figures too.

Builds given together are measured in turns, one round each in order, so
that they meet the same load; the load average is printed with every
figure, along with the client's busiest threads and how often each woke.
Everything, Xvfb included, runs on the given cores.

usage: tools/room-cost.py [--rounds N] [--seconds S] [--settle S] [--cores LIST]
                          [--busy LINES] [--busy-settle S] [--shot DIR] [--hall]
                          BUILD[,VAR=VALUE...] ...
BUILD is a build folder holding bin/quaver, bin/quaver-local-service,
bin/quaver-console and share/ (e.g. build/release); VAR=VALUE after it are
set in the client's environment for that build's rounds (e.g.
build/release,GLIBC_TUNABLES= to measure the client with glibc's own heap
settings). Drives the windows with xdotool; --shot keeps a grab of the
screen (ImageMagick's import) from the end of each round; --hall measures
the hall instead, for comparison.
Builds nothing."""

import argparse
import array
import base64
import json
import os
import re
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request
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
    """The client's and its page processes' share of a core (%) over
    `seconds`, how often its main thread woke (a second), its busiest
    threads, and then the memory of it and every process of its web
    engine."""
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
    threads = [(ticks - before[2][tid][1], name, (switches - before[2][tid][2]) / elapsed)
               for tid, (name, ticks, switches) in after[2].items() if tid in before[2]]
    main_wakes = next((wakes for _, name, wakes in threads if name.endswith("(main)")), 0.0)
    # Every process of the web engine (zygotes, GPU, utility, renderers) is
    # the client's memory.
    everyone = [pid] + descendants(pid)
    return {"client": percent(after[0] - before[0]), "pages": percent(page_ticks), "main_wakes": main_wakes,
            "processes": len(pages), "renderers": len(page_processes(pages)),
            "pss": sum(pss_mb(process) for process in everyone), "resident": resident_pages(everyone),
            "busiest": [f"{name} {percent(ticks):.2f}% {wakes:.0f}/s"
                        for ticks, name, wakes in sorted(threads, reverse=True)[:8]]}


def wait_for(what, check, timeout=60.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = check()
        if result:
            return result
        time.sleep(0.2)
    raise RuntimeError(f"timed out waiting for {what}")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class DevTools:
    """One page of the web engine, spoken to through its remote debugging
    protocol: JSON calls over a WebSocket on loopback (RFC 6455, the little
    of it the protocol needs)."""

    def __init__(self, address):
        parts = urllib.parse.urlsplit(address)
        self.socket = socket.create_connection((parts.hostname, parts.port), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        self.socket.sendall((f"GET {parts.path} HTTP/1.1\r\nHost: {parts.netloc}\r\nUpgrade: websocket\r\n"
                             f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                             "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        self.received = b""
        while b"\r\n\r\n" not in self.received:
            self.received += self._receive()
        head, self.received = self.received.split(b"\r\n\r\n", 1)
        if not head.startswith(b"HTTP/1.1 101"):
            raise RuntimeError(f"devtools: {address} refused the connection: {head.splitlines()[0]!r}")
        self.calls = 0

    def _receive(self):
        chunk = self.socket.recv(65536)
        if not chunk:
            raise RuntimeError("devtools: the web engine closed the connection")
        return chunk

    def _take(self, count):
        while len(self.received) < count:
            self.received += self._receive()
        taken, self.received = self.received[:count], self.received[count:]
        return taken

    def _send(self, opcode, payload):
        mask = os.urandom(4)
        length = len(payload)
        if length < 126:
            header = struct.pack("!BB", 0x80 | opcode, 0x80 | length)
        elif length < 1 << 16:
            header = struct.pack("!BBH", 0x80 | opcode, 0x80 | 126, length)
        else:
            header = struct.pack("!BBQ", 0x80 | opcode, 0x80 | 127, length)
        self.socket.sendall(header + mask + bytes(byte ^ mask[i % 4] for i, byte in enumerate(payload)))

    def _message(self):
        parts = []
        while True:
            first, second = self._take(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack("!H", self._take(2))[0]
            elif length == 127:
                length = struct.unpack("!Q", self._take(8))[0]
            mask = self._take(4) if second & 0x80 else b"\0\0\0\0"
            payload = bytes(byte ^ mask[i % 4] for i, byte in enumerate(self._take(length)))
            opcode = first & 0x0F
            if opcode == 8:
                raise RuntimeError("devtools: the web engine closed the connection")
            if opcode == 9:
                self._send(10, payload)
            if opcode in (9, 10):
                continue
            parts.append(payload)
            if first & 0x80:
                return b"".join(parts)

    def call(self, method, **params):
        self.calls += 1
        self._send(1, json.dumps({"id": self.calls, "method": method, "params": params}).encode())
        while True:
            reply = json.loads(self._message())
            if reply.get("id") == self.calls:
                if "error" in reply:
                    raise RuntimeError(f"devtools: {method}: {reply['error'].get('message')}")
                return reply["result"]

    def close(self):
        self.socket.close()


# Run in a script world of its own in each log's page: notes when each
# numbered line's nodes first stand in the document, by the page's clock
# (milliseconds since 1970, as the service's clock gives them). The logs'
# own scripts are off; a world of the debugger's runs nonetheless.
OBSERVER = r"""(() => {
  const seen = globalThis.roomCostSeen = {};
  new MutationObserver((records) => {
    const at = performance.timeOrigin + performance.now();
    for (const record of records) {
      for (const node of record.addedNodes) {
        const numbers = (node.textContent || '').match(/#\d+/g);
        if (!numbers) continue;
        const number = numbers[numbers.length - 1].slice(1);
        if (!(number in seen)) seen[number] = at;
      }
    }
  }).observe(document.body, {childList: true, subtree: true});
  return performance.timeOrigin + performance.now();
})()"""


class LogWatch:
    """The client's chat logs, watched through the debugging port for the
    numbered lines of a busy room."""

    def __init__(self, port):
        targets = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=10))
        self.pages = []
        for target in targets:
            if target.get("type") != "page" or not re.search(r"/quaver-logs-[^/]*/log-[0-9-]+\.html$",
                                                                  target.get("url", "")):
                continue
            page = DevTools(target["webSocketDebuggerUrl"])
            frame = page.call("Page.getFrameTree")["frameTree"]["frame"]["id"]
            context = page.call("Page.createIsolatedWorld", frameId=frame, worldName="room-cost")["executionContextId"]
            before = time.time()
            page_now = self._evaluate(page, context, OBSERVER) / 1000.0
            after = time.time()
            # Both clocks are the wall clock; say so when they part.
            if abs(page_now - (before + after) / 2) > max(after - before, 0.002):
                print(f"  note: a log page's clock is {1000 * (page_now - (before + after) / 2):+.1f} ms off "
                      f"(read in {1000 * (after - before):.1f} ms)", flush=True)
            self.pages.append((page, context))
        if not self.pages:
            raise RuntimeError("devtools: the web engine shows no chat log")

    @staticmethod
    def _evaluate(page, context, expression):
        result = page.call("Runtime.evaluate", expression=expression, contextId=context, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"devtools: the script failed: {result['exceptionDetails'].get('text')}")
        return result["result"].get("value")

    def seen(self):
        """{line number: seconds since 1970 when it first stood in a log}."""
        first = {}
        for page, context in self.pages:
            for number, at in json.loads(self._evaluate(page, context, "JSON.stringify(globalThis.roomCostSeen)")).items():
                first[int(number)] = min(at / 1000.0, first.get(int(number), float("inf")))
        return first

    def close(self):
        for page, _ in self.pages:
            page.close()


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


class Round:
    """One build's client, local service and Xvfb (and, in a busy room,
    console), stopped by their PIDs."""

    def __init__(self, build, cores, folder, client_env=None):
        self.build, self.cores, self.folder = Path(build), cores, Path(folder)
        self.client_env = client_env or {}
        self.processes = []
        self.debugging_port = None

    def start(self, command, **options):
        process = subprocess.Popen(["taskset", "-c", self.cores] + command, **options)
        self.processes.append(process)
        return process

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], env=self.env, capture_output=True, text=True).stdout

    def window(self, title_pattern):
        found = self.xdotool("search", "--onlyvisible", "--name", title_pattern).split()
        return found[0] if found else None

    def open_room(self, hall_only=False, debugging=False):
        display_file = self.folder / "display"
        with open(display_file, "w") as out:
            self.start(["Xvfb", "-displayfd", str(out.fileno()), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                        "-noreset"], pass_fds=(out.fileno(),), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        display = ":" + wait_for("Xvfb's display", lambda: display_file.read_text().strip())
        self.endpoints = self.folder / "endpoints.txt"
        self.service_log = self.folder / "service.log"
        # Its standard input takes the busy room's commands.
        self.service = self.start([str(self.build / "bin/quaver-local-service"), "--endpoints", str(self.endpoints)],
                                  stdin=subprocess.PIPE, stdout=open(self.service_log, "w"),
                                  stderr=subprocess.STDOUT, start_new_session=True)
        wait_for("the local service",
                 lambda: any(line.startswith("ready") for line in self.service_log.read_text().splitlines()))
        home = self.folder / "home"
        for sub in ("config", "data", "cache", "runtime", "state"):
            (home / sub).mkdir(parents=True, exist_ok=True)
        (home / "runtime").chmod(0o700)
        self.env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", QTWEBENGINE_DISABLE_SANDBOX="1",
                        DBUS_SESSION_BUS_ADDRESS="unix:path=/dev/null/no-session-bus", HOME=str(home),
                        XDG_CONFIG_HOME=str(home / "config"), XDG_DATA_HOME=str(home / "data"),
                        XDG_CACHE_HOME=str(home / "cache"), XDG_RUNTIME_DIR=str(home / "runtime"),
                        XDG_STATE_HOME=str(home / "state"), QUAVER_ENDPOINTS=str(self.endpoints))
        client_env = dict(self.env, **self.client_env)
        if debugging:
            self.debugging_port = free_port()
            client_env["QTWEBENGINE_REMOTE_DEBUGGING"] = f"127.0.0.1:{self.debugging_port}"
        self.client = self.start([str(self.build / "bin/quaver")], env=client_env, stdout=subprocess.DEVNULL,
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

    def tell_service(self, command):
        self.service.stdin.write(f"{command}\n".encode())
        self.service.stdin.flush()

    def service_said(self, pattern):
        return [match for line in self.service_log.read_text().splitlines() if (match := re.match(pattern, line))]

    def speak_from_console(self):
        """bob, from a console, on a mic of room 101 with the test picture
        and tone."""
        home = self.folder / "bob"
        for sub in ("config", "data", "state"):
            (home / sub).mkdir(parents=True, exist_ok=True)
        console_log = self.folder / "console.log"
        env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / "config"),
                   XDG_DATA_HOME=str(home / "data"), XDG_STATE_HOME=str(home / "state"),
                   DBUS_SESSION_BUS_ADDRESS="disabled:")
        console = self.start([str(self.build / "bin/quaver-console"), "--endpoints", str(self.endpoints)],
                             env=env, stdin=subprocess.PIPE, stdout=open(console_log, "w"),
                             stderr=subprocess.DEVNULL)

        def said(pattern):
            return lambda: any(re.match(pattern, line) for line in console_log.read_text().splitlines())

        for command, answer in (("", r"^ready$"), ("login bob bob-pw", r"^login: ok"),
                                ("enter 101", r"^room: entered"), ("speak", r"^speak: ")):
            if command:
                console.stdin.write(f"{command}\n".encode())
                console.stdin.flush()
            wait_for(f"the console's answer to {command or 'its start'}", said(answer), timeout=30)
        wait_for("bob on a mic", lambda: self.service_said(r"^room: user 5002 speaks on mic "), timeout=30)

    def stop(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def line_times(run, watch, started, ended):
    """The times (s) from sending to showing of the lines the service sent
    between `started` and `ended` (wall clock), and how many of them no log
    showed."""
    seen = watch.seen()
    times, missing = [], 0
    for match in run.service_said(r"^busy: line (\d+) at ([0-9.]+)$"):
        sent = float(match.group(2))
        if not started <= sent <= ended:
            continue
        shown = seen.get(int(match.group(1)))
        if shown is None:
            missing += 1
        else:
            times.append(shown - sent)
    return times, missing


def describe(figures):
    resident = f", resident {figures['resident']:.1f} MB" if figures["resident"] is not None else ""
    return (f"{figures['client'] + figures['pages']:.2f} % in all: client {figures['client']:.2f} %, "
            f"{figures['processes']} web engine processes {figures['pages']:.2f} %, main thread "
            f"{figures['main_wakes']:.0f} wakes/s, load {figures['load']}; PSS {figures['pss']:.1f} MB{resident}, "
            f"{figures['renderers']} page processes")


def spread(values, unit, digits=1):
    values = [value for value in values if value is not None]
    if not values:
        return "-"
    return (f"{statistics.mean(values):.{digits}f} {unit} ({min(values):.{digits}f}-{max(values):.{digits}f})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("builds", nargs="+")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--settle", type=float, default=20)
    parser.add_argument("--cores", default="5-7")
    parser.add_argument("--busy", type=int, default=0, metavar="LINES")
    parser.add_argument("--busy-settle", type=float, default=20)
    parser.add_argument("--shot")
    parser.add_argument("--hall", action="store_true")
    options = parser.parse_args()
    if options.busy and options.hall:
        parser.error("--busy measures a room, --hall the hall: one of them")
    if not 0 <= options.busy <= 1000:
        parser.error("--busy takes 1 to 1000 lines a second")
    for tool in ("Xvfb", "xdotool", "taskset") + (("import",) if options.shot else ()):
        if shutil.which(tool) is None:
            sys.exit(f"room-cost: {tool} is not installed")
    variants = []
    for given in options.builds:
        build, *settings = given.split(",")
        if any("=" not in setting for setting in settings):
            sys.exit(f"room-cost: {given}: what follows the build is VAR=VALUE")
        for program in ("quaver", "quaver-local-service") + (("quaver-console",) if options.busy else ()):
            if not os.access(Path(build) / "bin" / program, os.X_OK):
                sys.exit(f"room-cost: {build}/bin/{program} is not built")
        variants.append((given, build, dict(setting.split("=", 1) for setting in settings)))
    phases = ("idle", "busy") if options.busy else ("idle",)
    results = {given: {phase: [] for phase in phases} for given, _, _ in variants}
    for number in range(1, options.rounds + 1):
        for index, (given, build, client_env) in enumerate(variants):
            with tempfile.TemporaryDirectory(prefix="quaver-cost.") as folder:
                run = Round(build, options.cores, folder, client_env)
                try:
                    run.open_room(options.hall, debugging=bool(options.busy))
                    time.sleep(options.settle)
                    figures = measure(run.client.pid, options.seconds)
                    figures["load"] = Path("/proc/loadavg").read_text().split()[0]
                    results[given]["idle"].append(figures)
                    print(f"round {number} {given}{' idle' if options.busy else ''}: {describe(figures)}", flush=True)
                    print("  " + ", ".join(figures["busiest"]), flush=True)
                    if options.busy:
                        run.speak_from_console()
                        watch = LogWatch(run.debugging_port)
                        run.tell_service(f"busy {options.busy} 5001")
                        time.sleep(options.busy_settle)
                        started = time.time()
                        figures = measure(run.client.pid, options.seconds)
                        figures["load"] = Path("/proc/loadavg").read_text().split()[0]
                        # A line sent at the very end has a moment to show.
                        ended = time.time() - 1.0
                        time.sleep(1.0)
                        times, missing = line_times(run, watch, started, ended)
                        watch.close()
                        figures["line_median"] = 1000 * statistics.median(times) if times else None
                        figures["line_p99"] = 1000 * percentile(times, 0.99) if times else None
                        results[given]["busy"].append(figures)
                        shown = (f"; lines {len(times)} shown, {missing} not, median "
                                 f"{figures['line_median']:.1f} ms, p99 {figures['line_p99']:.1f} ms"
                                 if times else f"; no line shown ({missing} sent)")
                        print(f"round {number} {given} busy: {describe(figures)}{shown}", flush=True)
                        print("  " + ", ".join(figures["busiest"]), flush=True)
                    if options.shot:
                        shot = Path(options.shot) / f"room-{number}-{index + 1}.png"
                        subprocess.run(["import", "-window", "root", str(shot)], env=run.env, check=True)
                finally:
                    run.stop()
    print("means (lowest-highest) over the rounds:")
    for given, by_phase in results.items():
        for phase, rounds in by_phase.items():
            if not rounds:
                continue
            line = (f"{given}{' ' + phase if options.busy else ''}: client and web engine "
                    f"{spread([r['client'] + r['pages'] for r in rounds], '%', 2)}, "
                    f"client {spread([r['client'] for r in rounds], '%', 2)}, "
                    f"pages {spread([r['pages'] for r in rounds], '%', 2)}, "
                    f"main thread {spread([r['main_wakes'] for r in rounds], 'wakes/s', 0)}, "
                    f"resident {spread([r['resident'] for r in rounds], 'MB')}, "
                    f"PSS {spread([r['pss'] for r in rounds], 'MB')}")
            if phase == "busy":
                line += (f", line median {spread([r['line_median'] for r in rounds], 'ms')}, "
                         f"p99 {spread([r['line_p99'] for r in rounds], 'ms')}")
            print(f"{line}; {len(rounds)} rounds, load {', '.join(r['load'] for r in rounds)}", flush=True)


if __name__ == "__main__":
    main()
