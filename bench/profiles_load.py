#!/usr/bin/python3
"""Many profiles on one machine: one local marketplace (quillory-sandbox, beside the demo binary)
with an account per profile, and PROFILES demos at once against it, each its own program process
(window and engine, signed in to its own account) with its own browser, for SECONDS. Samples every
10 s the memory and CPU of the programs and, separately, of their browsers (every process below a
program); the marketplace stands in for the real one, which runs elsewhere, so it is reported on
its own and is in neither total. Memory is PSS (a page shared by several processes counts once in
the total) beside the summed RSS; CPU is the share of one core over the whole window. Needs a
display (run under xvfb-run). Prints the samples to standard error and "RESULT profiles_* ours
VALUE" lines; asserts nothing.

    bench/profiles_load.py DEMO_BINARY [PROFILES] [SECONDS]      (default: 10 profiles, 600 s)
"""
import os
import json
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")
SAMPLE_SECONDS = 10


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as handle:
            return handle.read()
    except OSError:  # the process ended between the listing and the read
        return ""


def processes():
    """pid -> (ppid, cpu ticks) of every process now."""
    table = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        stat = read(f"/proc/{name}/stat")
        if not stat:
            continue
        # The command name may hold spaces and parentheses: the fields follow the last ')'.
        fields = stat[stat.rfind(")") + 2:].split()
        table[int(name)] = (int(fields[1]), int(fields[11]) + int(fields[12]))
    return table


def cpu_ticks(pid):
    """CPU ticks one process has used so far (0 once it has gone)."""
    stat = read(f"/proc/{pid}/stat")
    if not stat:
        return 0
    fields = stat[stat.rfind(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def memory_kb(pid):
    """(PSS, RSS) of one process in kB."""
    pss = rss = 0
    for line in read(f"/proc/{pid}/smaps_rollup").splitlines():
        if line.startswith("Pss:"):
            pss = int(line.split()[1])
        elif line.startswith("Rss:"):
            rss = int(line.split()[1])
    return pss, rss


def ours(work):
    """pid of every process whose home is one of this run's: the programs and their browsers
    (the program starts its browser detached, so the home it passes on tells whose it is)."""
    marker = ("HOME=" + work + "/").encode()
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/environ", "rb") as handle:
                environment = handle.read()
        except OSError:
            continue
        if any(entry.startswith(marker) for entry in environment.split(b"\0")):
            found.append(int(name))
    return found


ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PASSWORD = "demo-pass"  # the demo signs in with its own password, whatever the account


def start_marketplace(sandbox, count, work):
    """The shared marketplace: the demo's questions and feed, an account per profile. Returns the
    process and its address."""
    with open(os.path.join(ROOT, "sandbox", "scenarios", "demo.json"), encoding="utf-8") as handle:
        scenario = json.load(handle)
    scenario["accounts"] = [{"username": f"tutor{n}", "password": PASSWORD} for n in range(count)]
    path = os.path.join(work, "scenario.json")
    with open(path, "w", encoding="utf-8") as handle:
        json.dump(scenario, handle)
    process = subprocess.Popen([sandbox, "--scenario", path], stdout=subprocess.PIPE,
                               stderr=open(os.path.join(work, "sandbox.log"), "w"), text=True,
                               start_new_session=True)
    line = process.stdout.readline()  # "Sandbox marketplace listening on http://127.0.0.1:N"
    if "listening on " not in line:
        process.kill()
        raise RuntimeError(f"the marketplace did not start: {line!r}")
    return process, line.rsplit(" ", 1)[1].strip()


def sample(programs, work):
    """Totals of the programs and of their browsers (PSS MB, RSS MB), and pid -> (kind, CPU
    ticks so far) of each process."""
    table = processes()
    totals = {"program": [0, 0], "browser": [0, 0]}
    ticks = {}
    for pid in ours(work):
        if pid not in table:
            continue
        kind = "program" if pid in programs else "browser"
        pss, rss = memory_kb(pid)
        totals[kind][0] += pss / 1024
        totals[kind][1] += rss / 1024
        ticks[pid] = (kind, table[pid][1])
    return totals, ticks


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    demo = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 600
    work = kept = tempfile.mkdtemp(prefix="qbb-profiles-")
    started = []
    marketplace, address = start_marketplace(
        os.path.join(os.path.dirname(os.path.abspath(demo)), "quillory-sandbox"), count, work)
    try:
        for n in range(count):
            # Each its own home: its own profile, data and browser folders.
            home = os.path.join(work, f"home{n}")
            os.makedirs(os.path.join(home, "tmp"))
            env = dict(os.environ, HOME=home, TMPDIR=os.path.join(home, "tmp"),
                       XDG_DATA_HOME=os.path.join(home, "data"),
                       XDG_CONFIG_HOME=os.path.join(home, "config"),
                       XDG_CACHE_HOME=os.path.join(home, "cache"))
            log = open(os.path.join(work, f"demo{n}.log"), "w", encoding="utf-8")
            started.append(subprocess.Popen([demo, "--duration", str(seconds + 180),
                                             "--marketplace", address, "--user", f"tutor{n}"],
                                            env=env,
                                            stdout=log, stderr=subprocess.STDOUT,
                                            start_new_session=True))
        pids = [p.pid for p in started]
        # The first minute is start-up: browsers starting, signing in, the first cycles.
        time.sleep(60)
        _, before = sample(pids, work)
        begun = time.monotonic()
        memory = {"program": [], "browser": [], "program_rss": [], "browser_rss": [],
                  "marketplace": []}
        marketplace_ticks = cpu_ticks(marketplace.pid)
        # The latest ticks of every process seen: one that ended keeps what it used.
        latest = dict(before)
        while time.monotonic() - begun < seconds:
            time.sleep(SAMPLE_SECONDS)
            last, ticks = sample(pids, work)
            latest.update(ticks)
            alive = sum(p.poll() is None for p in started)
            for kind in ("program", "browser"):
                memory[kind].append(last[kind][0])
                memory[kind + "_rss"].append(last[kind][1])
            memory["marketplace"].append(memory_kb(marketplace.pid)[0] / 1024)
            print(f"{time.monotonic() - begun:5.0f} s: {alive} programs alive,"
                  f" programs {last['program'][0]:.1f} MB PSS ({last['program'][1]:.1f} RSS),"
                  f" browsers {last['browser'][0]:.1f} MB PSS ({last['browser'][1]:.1f} RSS),"
                  f" marketplace {memory['marketplace'][-1]:.1f} MB PSS", file=sys.stderr)
        elapsed = time.monotonic() - begun
        alive = sum(p.poll() is None for p in started)
        if alive < count or not memory["program"]:
            print(f"only {alive} of {count} programs ran to the end; see {work}", file=sys.stderr)
            work = None  # kept for the reader
            return 1
        mean = {kind: sum(values) / len(values) for kind, values in memory.items()}
        total = mean["program"] + mean["browser"]
        cpu = {"program": 0.0, "browser": 0.0}
        for pid, (kind, used) in latest.items():
            cpu[kind] += (used - before.get(pid, (kind, 0))[1]) / TICKS / elapsed * 100
        results = {
            "profiles_program_mb": mean["program"],
            "profiles_browser_mb": mean["browser"],
            "profiles_program_rss_mb": mean["program_rss"],
            "profiles_browser_rss_mb": mean["browser_rss"],
            "profiles_program_share": mean["program"] / total * 100,
            "profiles_per_profile_mb": total / count,
            "profiles_program_cpu": cpu["program"],
            "profiles_browser_cpu": cpu["browser"],
            "profiles_marketplace_mb": mean["marketplace"],
            "profiles_marketplace_cpu":
                (cpu_ticks(marketplace.pid) - marketplace_ticks) / TICKS / elapsed * 100,
        }
        for key, value in results.items():
            print(f"RESULT {key} ours {value:.3f}")
        return 0
    finally:
        for process in started:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
        for process in started:
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        # A browser its program could not end (killed above) would outlive the run.
        for pid in ours(work or kept):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        marketplace.terminate()
        try:
            marketplace.wait(timeout=30)
        except subprocess.TimeoutExpired:
            marketplace.kill()
            marketplace.wait()
        if work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
