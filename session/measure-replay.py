#!/usr/bin/env python3
"""The program's own CPU and resident memory while it tracks pens, first on
the virtual projector (through the recording library, so the run becomes a
session), then on the replay of that session, where nothing but the program
runs in its process.

    session/measure-replay.py BUILD CALIBRATED_STATE PENS [SECONDS]

SLATE_MEASURE_KINDS picks the runs, in order, from projector (the virtual
projector through the recording library), replay (of that recording) and
direct (the virtual projector without the recording library, as the program
runs in use); projector,replay by default. Each run also lists the
program's threads by name with their share.

CALIBRATED_STATE is a folder with config/ and vp/ of a calibrated module (the
end-to-end first start leaves one in BUILD/tests/e2e/calibrated). The
program runs on a private Xvfb with a tray host (trayer, as on a desktop:
without a tray the program says so in a box that stays up under the pens,
and its own windows would take the pointer's motion); the pens circle on
the screen for SECONDS (60) after tracking began, and the figures cover
those seconds. Threads the virtual projector names for itself (vp-*) are
not the program's."""

import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SCREEN_W, SCREEN_H = 1280, 800
MODULE = ("[VirtualProjector]\nCapture = 1\n[Module0]\n"
          "TopLeft = 110, 20\nTopRight = 540, 24\nBottomRight = 568, 205\nBottomLeft = 84, 200\n")
PEN_HZ = 60
WARM_UP_S = 2.0
TRACKING_TIMEOUT_S = 30.0


def clock_ticks():
    return os.sysconf("SC_CLK_TCK")


def thread_cpu(pid, by_name=None):
    """CPU seconds of the program's own threads and of the virtual projector's;
    by_name, when given, gets the program's seconds per thread name."""
    own = sim = 0.0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        seconds = (int(fields[11]) + int(fields[12])) / clock_ticks()
        if name.startswith("vp-"):
            sim += seconds
        else:
            own += seconds
            if by_name is not None:
                by_name[name] = by_name.get(name, 0.0) + seconds
    return own, sim


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def wait_log(path, text, timeout_s, process):
    deadline = time.time() + timeout_s
    while time.time() < deadline and process.poll() is None:
        with open(path, errors="replace") as f:
            if text in f.read():
                return True
        time.sleep(0.1)
    return False


def run(build, state, work, kind, pens, seconds, display, session):
    home = os.path.join(work, kind)
    for folder in ("run", "home", "state"):
        os.makedirs(os.path.join(home, folder))
    os.chmod(os.path.join(home, "run"), 0o700)
    shutil.copytree(os.path.join(state, "config"), os.path.join(home, "config"))
    shutil.copytree(os.path.join(state, "vp"), os.path.join(home, "vp"))
    scenario = os.path.join(work, "vp.ini")
    socket = os.path.join(home, "run", "vp.sock")
    env = {
        "PATH": os.environ["PATH"], "DISPLAY": display, "HOME": os.path.join(home, "home"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_STATE_HOME": os.path.join(home, "state"),
        "XDG_RUNTIME_DIR": os.path.join(home, "run"),
        "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(home, "run", "none"),
        "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(home, "run", "none"),
        "QT_QPA_PLATFORM": "xcb", "SLATE_VP_SCENARIO": scenario, "SLATE_VP_STATE_DIR": os.path.join(home, "vp"),
        "SLATE_VP_SOCKET": socket,
    }
    if kind == "direct":
        env["LD_LIBRARY_PATH"] = os.path.join(build, "sim", "d2xx")
    elif kind == "projector":
        env["LD_LIBRARY_PATH"] = os.path.join(build, "session", "record")
        env["SLATE_SESSION_D2XX"] = os.path.join(build, "sim", "d2xx", "libftd2xx.so")
        env["SLATE_SESSION_FILE"] = session
    else:
        env["LD_LIBRARY_PATH"] = os.path.join(build, "session", "replay")
        env["SLATE_SESSION_REPLAY"] = session
    log = os.path.join(home, "program.log")
    with open(log, "w") as out:
        program = subprocess.Popen([os.path.join(build, "app", "slatework")], env=env, stdout=out,
                                   stderr=subprocess.STDOUT)
    if not wait_log(log, "-> state tracking", TRACKING_TIMEOUT_S, program):
        program.kill()
        sys.exit(f"{kind}: the program did not reach tracking; see {log}")
    driver = None
    if kind in ("projector", "direct"):
        driver = subprocess.Popen([os.path.join(build, "sim", "slate-vp"), "--socket", socket],
                                  stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, env=env, text=True)
    start = time.time()
    measured_from = start + WARM_UP_S
    own0 = sim0 = None
    threads0, threads1 = {}, {}
    rss = []
    last_sample = 0.0
    verb = "down"
    while True:
        now = time.time()
        t = now - start
        if driver:
            for pen in range(pens):
                # Each pen circles its own part of the screen.
                cx = SCREEN_W * (0.25 + 0.5 * (pen % 2))
                cy = SCREEN_H * (0.3 + 0.4 * (pen // 2))
                x = cx + 120 * math.cos(1.3 * t + pen)
                y = cy + 90 * math.sin(1.3 * t + pen)
                driver.stdin.write(f"pen {verb} {pen + 1} {x:.1f} {y:.1f}\n")
            driver.stdin.flush()
            verb = "move"
        if own0 is None and now >= measured_from:
            own0, sim0 = thread_cpu(program.pid, threads0)
        if own0 is not None and now - last_sample >= 1.0:
            rss.append(resident_kb(program.pid))
            last_sample = now
        if own0 is not None and now >= measured_from + seconds:
            own1, sim1 = thread_cpu(program.pid, threads1)
            break
        time.sleep(1.0 / PEN_HZ)
    rss.append(resident_kb(program.pid))
    if driver:
        for pen in range(pens):
            driver.stdin.write(f"pen up {pen + 1}\n")
        driver.stdin.close()
        driver.wait(10)
    program.send_signal(signal.SIGTERM)
    try:
        program.wait(15)
    except subprocess.TimeoutExpired:
        program.kill()
    with open(log, errors="replace") as f:
        summary = [line.strip() for line in f if line.startswith("session replay:")]
    return {
        "own_cpu_percent": 100.0 * (own1 - own0) / seconds,
        "sim_cpu_percent": 100.0 * (sim1 - sim0) / seconds,
        "rss_max_mb": max(rss) / 1024.0,
        "rss_end_mb": rss[-1] / 1024.0,
        "replay": summary,
        "threads": sorted(((100.0 * (threads1[n] - threads0.get(n, 0.0)) / seconds, n) for n in threads1),
                          reverse=True),
    }


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    build, state = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    pens = int(sys.argv[3])
    seconds = float(sys.argv[4]) if len(sys.argv) == 5 else 60.0
    work = tempfile.mkdtemp(prefix="slate-measure-")
    display_number = 90 + os.getpid() % 100
    display = f":{display_number}"
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    tray = None
    try:
        time.sleep(1.0)
        tray = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "left", "--widthtype", "pixel",
                                 "--width", "120", "--height", "24", "--SetDockType", "true"],
                                env={"PATH": os.environ["PATH"], "DISPLAY": display},
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        with open(os.path.join(work, "vp.ini"), "w") as f:
            f.write(MODULE)
        # SLATE_MEASURE_SESSION replays a session recorded before, alone.
        session = os.environ.get("SLATE_MEASURE_SESSION") or os.path.join(work, f"pens{pens}.slses")
        kinds = os.environ.get("SLATE_MEASURE_KINDS", "projector,replay").split(",")
        if os.environ.get("SLATE_MEASURE_SESSION"):
            kinds = ("replay",)
        unknown = [kind for kind in kinds if kind not in ("projector", "replay", "direct")]
        if unknown:
            sys.exit(f"SLATE_MEASURE_KINDS: unknown run {', '.join(unknown)}")
        for kind in kinds:
            figures = run(build, state, work, kind, pens, seconds, display, session)
            print(f"{kind:9s} {pens} pen(s) {seconds:.0f} s: program threads {figures['own_cpu_percent']:.2f} % CPU"
                  f" (virtual projector threads {figures['sim_cpu_percent']:.1f} %),"
                  f" resident {figures['rss_max_mb']:.1f} MB max, {figures['rss_end_mb']:.1f} MB at the end")
            print("          threads: " + ", ".join(f"{name} {share:.2f} %" for share, name in figures["threads"]
                                                   if share > 0))
            for line in figures["replay"]:
                print("          " + line)
        if os.path.exists(session):
            print(f"session: {os.path.getsize(session) / 1e6:.2f} MB ({session})")
    finally:
        if tray:
            tray.terminate()
            tray.wait()
        xvfb.terminate()
        xvfb.wait()
        if "SLATE_MEASURE_KEEP" not in os.environ:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
