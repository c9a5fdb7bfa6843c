#!/usr/bin/python3
"""Both native-messaging hosts under a real browser.

Starts Debian's Chromium headless with the test extension (extension/), whose
service worker connects to the hosts through host manifests in the browser's
user data folder, plays a rendered video to the video host, relays the speeds
that come back to the Bluetooth host for a simulated device, drops both ports
and reports what it saw to a server of this script on 127.0.0.1. The checks
read that report, the launcher records of the hosts (host_launcher.py), their
log files and the simulated radio's air log.

Every process this makes (the browser, and through it the hosts) runs in a
session of its own and is ended by process id and group before the script
ends; everything it writes lies in one temporary folder.

Exit status: 0 passed, 1 failed, 77 skipped (no Chromium outside CI).
"""

import argparse
import base64
import ctypes
import hashlib
import http.server
import json
import os
import shutil
import signal
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SKIPPED = 77
MIB = 1 << 20
# The whole run: browser start to the last process ended.
RUN_BOUND_S = 60
# The browser kills a host that is still there this long after its port
# was dropped.
BROWSER_KILL_AFTER_S = 2.0
# The hosts' keep-alive period: a host notices a closed channel only when a
# keep-alive write fails.
PING_PERIOD_S = 15.0
VIDEO_HOST = "chrome_native_video_host"
BT_HOST = "chrome_native_bt_host"
PAUSE = {"speed": 0, "SVID": "", "STATS": None, "debugFrameData": "", "debugFrameWidth": 0, "debugFrameHeight": 0}
STATS_KEYS = ["FPS", "FPT", "FRPT", "FOPFPT", "FTM", "FTFGD"]
# The simulated device of bt_world.json, and the driver that the built-in
# configuration gives its name.
BT_DEVICE = {"address": "E2:E0:00:00:00:01", "name": "KEON", "bleName": "KEON-E2E", "driver": "kiirookeon"}
DRIVER_DOCUMENT = os.path.join(HERE, "..", "velnor-native-bt", "drivers", "master_driver_config.json")

OPTIONS = None  # parsed command line
SKIP_REASON = None  # set when the browser is not there


def log(line):
    print(line, flush=True)


def extension_id(manifest_key_b64):
    """The ID the browser gives an unpacked extension with this "key"."""
    digest = hashlib.sha256(base64.b64decode(manifest_key_b64)).hexdigest()[:32]
    return "".join(chr(ord("a") + int(c, 16)) for c in digest)


def levels_by_bytes(driver_id):
    """Hex text of each command in the driver's chains -> the speed levels
    whose chain writes it."""
    with open(DRIVER_DOCUMENT, encoding="utf-8") as f:
        chains = json.load(f)[driver_id]["speedInstructionExecutionMap"]
    levels = {}
    for level, chain in chains.items():
        for instruction in chain:
            command = instruction.get("command")
            if isinstance(command, list):
                levels.setdefault(bytes(command).hex(), set()).add(int(level))
    return levels


def follows_in_order(writes, wanted, levels):
    """Whether each written command belongs to a wanted level at or after the
    level the previous write belonged to: the device plays a subsequence of
    the wanted speeds, in order (the driver's update limit may skip some).
    Gives the index of the first write that does not fit, or None."""
    at = 0
    for j, hex_bytes in enumerate(writes):
        fits = levels.get(hex_bytes, set())
        while at < len(wanted) and wanted[at] not in fits:
            at += 1
        if at == len(wanted):
            return j
    return None


def find_chromium():
    """The browser's real binary: a setting, Debian's place, or PATH."""
    configured = os.environ.get("VELNOR_CHROMIUM")
    candidates = [configured] if configured else ["/usr/lib/chromium/chromium", shutil.which("chromium")]
    for candidate in candidates:
        if candidate and os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    return None


def die_with_parent():
    """Between fork and exec: SIGKILL this child when its parent ends."""
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def process_state(pid):
    """The state letter of a process, or None when it has gone."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm", encoding="utf-8", errors="replace") as f:
            return f.read().strip()
    except OSError:
        return "?"


def alive(pid):
    return process_state(pid) not in (None, "Z", "X")


def session_members(sid):
    """Live processes of a session (the browser's: it leads one of its own)."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.getsid(int(entry)) == sid and alive(int(entry)):
                members.append(int(entry))
        except (ProcessLookupError, PermissionError):
            pass
    return members


class Reports(http.server.ThreadingHTTPServer):
    """What the worker posts, by path, with the arrival time."""

    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), ReportHandler)
        self.posts = {}
        self.arrived = threading.Condition()

    def wait(self, kind, deadline):
        with self.arrived:
            while kind not in self.posts:
                if "failed" in self.posts:
                    raise AssertionError("the worker failed: " + self.posts["failed"][1].get("error", ""))
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.arrived.wait(min(left, 0.1))
            return self.posts[kind]


class ReportHandler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        at = time.monotonic()
        try:
            value = json.loads(body)
        except ValueError:
            value = {"unreadable": body[:200].decode("utf-8", "replace")}
        self.send_response(204)
        self.end_headers()
        with self.server.arrived:
            self.server.posts[self.path.strip("/")] = (at, value)
            self.server.arrived.notify_all()

    def log_message(self, *args):
        pass


class BrowserRun:
    """One browser session: temp folder, server, manifests, browser, hosts."""

    def __init__(self, config, hosts, world=None):
        self.started = time.monotonic()
        self.deadline = self.started + RUN_BOUND_S
        self.config = config
        self.hosts = {name: os.path.abspath(program) for name, program in hosts.items()}
        self.world = world
        self.root = tempfile.mkdtemp(prefix="velnor-browser-e2e-")
        self.server = None
        self.browser = None
        self.leftovers = []
        self.hosts_at_close = []

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    # ---- set-up ----

    def prepare(self):
        for folder in ("home", "tmp", "profile/NativeMessagingHosts", "launchers"):
            os.makedirs(self.path(folder), exist_ok=True)
        shutil.copytree(os.path.join(HERE, "extension"), self.path("extension"))
        with open(self.path("extension", "manifest.json"), encoding="utf-8") as f:
            self.extension_id = extension_id(json.load(f)["key"])
        self.origin = f"chrome-extension://{self.extension_id}/"

        # Bound now, served once the browser runs (see start_browser).
        self.server = Reports()
        self.config["port"] = self.server.server_address[1]
        with open(self.path("extension", "config.json"), "w", encoding="utf-8") as f:
            json.dump(self.config, f)

        for name, program in self.hosts.items():
            launcher = self.path("launchers", name)
            with open(launcher, "w", encoding="utf-8") as f:
                f.write(f"#!{sys.executable} -I\n"
                        "import sys\n"
                        "sys.dont_write_bytecode = True  # nothing written beside the sources\n"
                        f"sys.path.insert(0, {HERE!r})\n"
                        "import host_launcher\n"
                        f"host_launcher.run({program!r}, {self.record_path(name)!r})\n")
            os.chmod(launcher, 0o755)
            manifest = {"name": name, "description": "velnor end-to-end test host", "path": launcher,
                        "type": "stdio", "allowed_origins": [self.origin]}
            with open(self.path("profile", "NativeMessagingHosts", name + ".json"), "w", encoding="utf-8") as f:
                json.dump(manifest, f)

    def record_path(self, name):
        return self.path("launchers", name + ".records")

    def environment(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "VELNOR_SIM_"))}
        home = self.path("home")
        # The browser and the hosts it starts keep everything in the temp folder.
        env.update(HOME=home, TMPDIR=self.path("tmp"), XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local/share"))
        if self.world:
            env["VELNOR_SIM_BT_WORLD"] = self.world
            env["VELNOR_SIM_BT_AIRLOG"] = self.path("air.log")
        return env

    def start_browser(self, chromium):
        args = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--no-default-browser-check", "--disable-dev-shm-usage",
                # Builds that refuse --load-extension take it back with this.
                "--disable-features=DisableLoadExtensionCommandLineSwitch",
                f"--user-data-dir={self.path('profile')}", f"--load-extension={self.path('extension')}"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.append("--no-sandbox")  # the browser refuses to start as root otherwise
        args.append("about:blank")
        self.stderr_file = open(self.path("browser.log"), "w", encoding="utf-8")
        # Started while this script has no other thread, so that the hook
        # between fork and exec is safe: the browser dies with this script
        # even when it is killed, and the hosts die with their launchers.
        self.browser = subprocess.Popen(args, env=self.environment(), cwd=self.root, stdin=subprocess.DEVNULL,
                                        stdout=self.stderr_file, stderr=subprocess.STDOUT, start_new_session=True,
                                        preexec_fn=die_with_parent)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        # Whatever happens here, the browser's session ends within the bound.
        self.watchdog = threading.Timer(max(0.0, self.deadline - time.monotonic()), self.kill_session)
        self.watchdog.daemon = True
        self.watchdog.start()

    def kill_session(self):
        log(f"the run passed its bound of {RUN_BOUND_S} s: ending the browser's session")
        try:
            os.killpg(self.browser.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    # ---- what the hosts did ----

    def records(self, name):
        try:
            with open(self.record_path(name), encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def record(self, name, event):
        return next((r for r in self.records(name) if r["event"] == event), None)

    def host_log(self, name):
        path = self.path("home", ".local/share/Velnor/Core Services/var/log", f"velnorflux.{name}.log")
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def watch_hosts(self, since, bound_s):
        """Polls every host's process by id until all have gone or the bound
        has passed; gives each host's moment of ending (None: still there)."""
        ends = {name: None for name in self.hosts}
        pids = {}
        stop = min(since + bound_s, self.deadline)
        while time.monotonic() < stop:
            for name in self.hosts:
                start = self.record(name, "start")
                if start:
                    pids[name] = start["pid"]
                if ends[name] is None and name in pids and not alive(pids[name]):
                    ends[name] = time.monotonic()
            if all(ends[n] is not None for n in self.hosts if n in pids):
                break
            time.sleep(0.01)
        return ends

    # ---- the end ----

    def close(self):
        """Ends the browser's session: its group by signal, then by id every
        member still there a while after the browser has gone; within the
        run's bound. Hosts still running when this starts are noted."""
        self.hosts_at_close = [r[key] for name in self.hosts for r in self.records(name)
                               if r["event"] == "start" for key in ("pid", "launcher") if alive(r[key])]
        if self.browser is not None:
            self.watchdog.cancel()
            sid = self.browser.pid
            for signum in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(sid, signum)
                except ProcessLookupError:
                    pass
                try:
                    self.browser.wait(timeout=5.0)
                    break
                except subprocess.TimeoutExpired:
                    continue
            # The browser's helpers end soon after it.
            settle = time.monotonic() + 3.0
            while session_members(sid) and time.monotonic() < settle:
                time.sleep(0.05)
            for pid in session_members(sid):
                log(f"ending pid {pid} ({process_name(pid)}), still there 3 s after the browser")
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            settle = time.monotonic() + 2.0
            while session_members(sid) and time.monotonic() < settle:
                time.sleep(0.05)
            self.leftovers = session_members(sid)
            self.stderr_file.close()
        for pid in self.hosts_at_close:  # should a host have left the session
            if alive(pid):
                os.kill(pid, signal.SIGKILL)
        if self.server is not None:
            if self.browser is not None:  # serving
                self.server.shutdown()
            self.server.server_close()

    def remove(self):
        if os.environ.get("VELNOR_E2E_KEEP"):
            log(f"kept: {self.root}")
        else:
            shutil.rmtree(self.root, ignore_errors=True)


def cannot_start(message):
    """Fails on CI; elsewhere skips with the reason."""
    global SKIP_REASON
    message = "chromium cannot start: " + message
    if os.environ.get("CI", "").lower() in ("1", "true", "yes"):
        raise RuntimeError(message)
    SKIP_REASON = message
    raise unittest.SkipTest(message)


def start_run(config, hosts, world=None):
    """A prepared and started browser run whose extension has said hello."""
    chromium = find_chromium()
    if chromium is None:
        cannot_start("no browser binary (install Debian's chromium package, or set VELNOR_CHROMIUM)")
    run = BrowserRun(config, hosts, world)
    try:
        run.prepare()
        run.start_browser(chromium)
        until = min(time.monotonic() + 20, run.deadline)
        while run.server.wait("hello", min(time.monotonic() + 0.2, until)) is None:
            output = open(run.path("browser.log"), encoding="utf-8", errors="replace").read()[-3000:]
            if run.browser.poll() is not None:
                cannot_start(f"{chromium} ended with status {run.browser.returncode}:\n{output}")
            if time.monotonic() >= until:
                raise AssertionError("the browser runs but the test extension never reported; browser output:\n"
                                     + output)
    except BaseException:
        run.close()
        run.remove()
        raise
    return run


# ---------------------------------------------------------------------------
# The scenario: both hosts, frames, relayed speeds, pause, dropped ports.

class Scenario(unittest.TestCase):
    session = None

    @classmethod
    def setUpClass(cls):
        config = {
            "video": {"host": VIDEO_HOST, "svid": "e2e-tab-1", "width": 640, "height": 360, "fps": 25,
                      "cyclesPerSecond": 1.5, "seconds": 6},
            "bt": None,
        }
        hosts = {VIDEO_HOST: OPTIONS.video_host}
        world = None
        if OPTIONS.bt_host:
            config["bt"] = {"host": BT_HOST, "address": BT_DEVICE["address"], "settleMs": 800}
            hosts[BT_HOST] = OPTIONS.bt_host
            world = os.path.join(HERE, "bt_world.json")
        cls.session = start_run(config, hosts, world)
        run = cls.session
        try:
            got = run.server.wait("report", min(time.monotonic() + 30, run.deadline))
            if got is None:
                raise AssertionError("no report from the worker within 30 s")
            cls.report = got[1]
            with open(run.path("report.json"), "w", encoding="utf-8") as f:
                json.dump(cls.report, f)
            dropped = run.server.wait("dropped", min(time.monotonic() + 5, run.deadline))
            if dropped is None:
                raise AssertionError("the worker did not drop its ports")
            cls.dropped_at = dropped[0]
            cls.ends = run.watch_hosts(cls.dropped_at, BROWSER_KILL_AFTER_S + 4)
        finally:
            run.close()
        cls.logs = {name: run.host_log(name) for name in hosts}
        cls.air = run.path("air.log")
        cls.air_lines = []
        if os.path.exists(cls.air):
            with open(cls.air, encoding="utf-8") as f:
                cls.air_lines = [json.loads(line) for line in f if line.strip()]
        log(f"run took {time.monotonic() - run.started:.1f} s")

    @classmethod
    def tearDownClass(cls):
        if cls.session:
            cls.session.remove()

    # ---- helpers ----

    def trace(self, event, host=None):
        return [e for e in self.report["trace"] if e.get("event") == event and (host is None or e.get("host") == host)]

    # ---- checks ----

    def test_browser_starts_each_host_with_the_extension_origin(self):
        self.assertEqual(self.report["extensionId"], self.session.extension_id, "the manifest key fixes the ID")
        for name in self.session.hosts:
            start = self.session.record(name, "start")
            self.assertIsNotNone(start, f"{name} was never started")
            self.assertEqual(start["argv"], [self.session.origin], name)

    def test_video_host_pauses_at_start_then_speeds_flow_under_the_limit(self):
        video = self.report["video"]
        self.assertIsNone(video["disconnected"], "the browser closed the video port")
        received = video["received"]
        self.assertTrue(received, "no command from the video host")
        first = received[0]["message"]
        self.assertEqual(first, PAUSE)
        self.assertEqual(list(first), list(PAUSE), "keys in order")
        self.assertLess(received[0]["t"] - self.trace("connect", VIDEO_HOST)[0]["t"], 3000)

        sent = [e["t"] for e in self.trace("sent", VIDEO_HOST) if e["message"].get("frame")]
        self.assertGreater(len(sent), 100, "frames at 25 a second for 6 s")
        flowing = [r for r in received if sent[0] <= r["t"] <= sent[-1] + 100]
        self.assertGreater(len(flowing), 6, "a command at least every half second while frames flow")
        analysed = 0
        for r in flowing:
            m = r["message"]
            self.assertIsNotNone(m, f"a command of {r['bytes']} bytes")
            self.assertEqual(m["SVID"], "e2e-tab-1", m)
            if m["STATS"] is None:  # a tick before the first frame's analysis
                continue
            analysed += 1
            self.assertEqual(list(m["STATS"]), STATS_KEYS)
            self.assertTrue(m["speed"] == -1 or 1 <= m["speed"] <= 10, m)
        self.assertGreater(analysed, 3)
        self.assertTrue(any(r["message"]["speed"] >= 1 for r in flowing), "the sweep elects a speed")
        largest = max(r["bytes"] for r in received)
        self.assertLess(largest, MIB)
        log(f"video host: {len(received)} commands, {len(flowing)} while frames flowed, largest {largest} bytes")

    def test_video_host_pauses_two_seconds_after_the_last_frame(self):
        pause = self.trace("pause")[0]
        self.assertTrue(pause["seen"], "no pause command after the frames stopped")
        self.assertGreater(pause["afterLastFrameMs"], 1500)
        self.assertLess(pause["afterLastFrameMs"], 4000)

    def test_hosts_after_the_ports_are_dropped(self):
        """Each host either ends by itself with status 0 before the browser's
        kill, or the keep-alive rule kept it alive until the browser killed
        it: then its log lacks only the closing lines of that rule."""
        for name in self.session.hosts:
            with self.subTest(host=name):
                start = self.session.record(name, "start")
                self.assertIsNotNone(start, f"{name} was never started")
                end = self.session.record(name, "end")
                ended_at = self.ends[name]
                self.assertIsNotNone(ended_at, f"{name} (pid {start['pid']}) still ran "
                                     f"{BROWSER_KILL_AFTER_S + 4:.0f} s after its port was dropped")
                after = ended_at - self.dropped_at
                # The first keep-alive write after the drop is the host's first
                # chance to see the closed channel.
                since_start = self.dropped_at - start["t"]
                next_ping = PING_PERIOD_S * (int(since_start // PING_PERIOD_S) + 1) - since_start
                log_text = self.logs[name]
                closing = "Detected client-end closed. Exiting..."
                if end is not None and after < BROWSER_KILL_AFTER_S - 0.3:
                    self.assertEqual(end["status"], 0, f"{name} ended by itself")
                    self.assertIn(closing, log_text)
                    log(f"{name}: ended by itself at its keep-alive with status 0, {after:.2f} s after the drop")
                    continue
                # Still there at the kill: only the keep-alive rule may explain it.
                self.assertGreater(next_ping, BROWSER_KILL_AFTER_S - 0.3,
                                   f"{name} should have seen the closed channel at its keep-alive "
                                   f"{next_ping:.2f} s after the drop")
                self.assertGreater(after, BROWSER_KILL_AFTER_S - 0.5, f"{name} ended {after:.2f} s after the drop")
                how = (f"by the browser's signal, status {end['status']}" if end is not None
                       else "killed by the browser (SIGKILL, no status of its own)")
                lines = [line for line in log_text.splitlines() if line.strip()]
                kept = (f"its log kept {len(lines)} lines, the last {lines[-1][-90:]!r}" if lines
                        else "it had written no log line (no log file)")
                log(f"{name}: kept alive by the keep-alive rule (its next keep-alive was due {next_ping:.1f} s "
                    f"after the drop); ended {how} {after:.2f} s after the drop; {kept}; lost: "
                    f"\"Error encoding response: ...\" and \"{closing}\"")
                self.assertNotIn(closing, log_text)

    # ---- the Bluetooth half ----

    def bt_messages(self):
        if not OPTIONS.bt_host:
            self.skipTest("no Bluetooth host program given (--bt-host)")
        return [r["message"] for r in self.report["bt"]["received"]]

    def test_bt_host_brands_first_then_the_device_is_found_and_connected(self):
        messages = self.bt_messages()
        self.assertIsNone(self.report["bt"]["disconnected"], "the browser closed the Bluetooth port")
        self.assertEqual(messages[0], {"action": "SET_BRANDING", "message": "RESPONSE_DATA",
                                       "data": [{"key": "Brand", "value": "Standard"}]})
        address = BT_DEVICE["address"]
        device = [{"key": "Name", "value": BT_DEVICE["name"]}, {"key": "IsSupported", "value": True},
                  {"key": "DeviceName", "value": BT_DEVICE["bleName"]}, {"key": "Address", "value": address}]
        self.assertIn({"action": "BT_DISCOVER", "message": "RESPONSE_DATA", "data": device}, messages)
        connected = {"action": "BT_DEVICE_CONNECTED", "message": "RESPONSE_DATA",
                     "data": [device[0], device[2], device[3]]}
        self.assertIn(connected, messages)
        self.assertEqual(self.trace("device")[0]["address"], address)

    def test_device_writes_follow_the_relayed_speeds(self):
        self.bt_messages()
        relayed = [r["speed"] for r in self.report["relayed"]]
        self.assertGreater(len(relayed), 6, "speed commands relayed while frames flowed")
        self.assertTrue(any(speed >= 1 for speed in relayed), relayed)
        self.assertEqual(relayed[-1], 0, "the pause after the frames is relayed last")
        writes = [w["bytes"] for w in self.air_lines if w["address"] == BT_DEVICE["address"]]
        levels = levels_by_bytes(BT_DEVICE["driver"])
        # Speed 0 on connection, the relayed speeds, the pause, and the stop
        # when the browser closes the host's input.
        wanted = [0] + relayed + [0, 0]
        misfit = follows_in_order(writes, wanted, levels)
        self.assertIsNone(misfit, f"write {misfit} of {writes} does not follow {wanted}")
        played = {level for w in writes for level in levels.get(w, ())}
        self.assertTrue(played - {0}, f"only stops were written: {writes}")
        self.assertIn(0, levels.get(writes[-1], set()), "the device is left still")
        log(f"Bluetooth host: speeds relayed {relayed}; {len(writes)} writes on the air, of levels "
            f"{sorted(played)}")

    def test_bt_host_log_has_the_session_up_to_the_drop(self):
        self.bt_messages()
        text = self.logs[BT_HOST]
        address = BT_DEVICE["address"]
        for line in ("Process started", "[NativeMessagingHost] Executing Action: BT_DISCOVER",
                     "[NativeMessagingHost] Executing Action: BT_CONNECT",
                     f"[DeviceInfo] Device: {address}, Speed: ",
                     "[NativeMessagingHost] Executing Action: BT_PAUSE"):
            self.assertIn(line, text)
        after_pause = text[text.rindex("Executing Action: BT_PAUSE"):]
        self.assertIn(f"[DeviceInfo] Updating Speed: {address} ({BT_DEVICE['bleName']}) => 0", after_pause)

    def test_nothing_is_left_running(self):
        self.assertEqual(self.session.hosts_at_close, [], "hosts or launchers still running at the end")
        self.assertEqual(self.session.leftovers, [], "processes of the browser's session that outlived it")


# ---------------------------------------------------------------------------
# A source ID long enough that a speed command carrying it back would pass
# the browser's limit for a host's message.

class LongSourceId(unittest.TestCase):
    session = None
    LENGTH = MIB  # the command adds about a hundred bytes around it

    @classmethod
    def setUpClass(cls):
        config = {"video": {"host": VIDEO_HOST, "width": 320, "height": 180, "fps": 25, "cyclesPerSecond": 1.5},
                  "longSourceId": {"length": cls.LENGTH, "seconds": 2}}
        cls.session = start_run(config, {VIDEO_HOST: OPTIONS.video_host})
        try:
            got = cls.session.server.wait("report", min(time.monotonic() + 30, cls.session.deadline))
            if got is None:
                raise AssertionError("no report from the worker within 30 s")
            cls.report = got[1]
            dropped = cls.session.server.wait("dropped", min(time.monotonic() + 5, cls.session.deadline))
            if dropped is not None:
                cls.session.watch_hosts(dropped[0], BROWSER_KILL_AFTER_S + 4)
        finally:
            cls.session.close()

    @classmethod
    def tearDownClass(cls):
        if cls.session:
            cls.session.remove()

    def test_no_command_passes_the_browsers_limit(self):
        video = self.report["video"]
        sizes = [r["bytes"] for r in video["received"]]
        log(f"long source ID: {len(sizes)} commands, sizes {sorted(set(sizes))}, port: "
            f"{video['disconnected'] and video['disconnected']['error'] or 'open'}")
        self.assertIsNone(video["disconnected"], "the browser refused a message of the video host and closed its port")
        self.assertTrue(all(size < MIB for size in sizes))
        self.assertEqual(self.session.leftovers, [])
        self.assertEqual(self.session.hosts_at_close, [])


CASES = {"scenario": Scenario, "long-source-id": LongSourceId}


def main():
    global OPTIONS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--video-host", required=True)
    parser.add_argument("--bt-host", help="the Bluetooth host program; without it the Bluetooth half is left out")
    parser.add_argument("--case", choices=sorted(CASES), default="scenario")
    OPTIONS = parser.parse_args()
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(CASES[OPTIONS.case])
    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    if SKIP_REASON:
        log("SKIPPED: " + SKIP_REASON)
        sys.exit(SKIPPED)
    sys.exit(0)


if __name__ == "__main__":
    main()
