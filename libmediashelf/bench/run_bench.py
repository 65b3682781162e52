#!/usr/bin/env python3
"""Media library benchmark: scanning 1,000 generated tagged files in 50 folders on tmpfs with
mediashelf_bench, against `exiftool -r -fast` and a mutagen script reading the same tags, each a
whole process; runs alternate, medians are compared as ratios of time and peak memory (project /
peer, so <= 1.0 is at least as fast). The tree is sized so that the library records every file
(its info file has a fixed size): the run stops if it did not, since the peers would then do more
work. Then search-as-you-type over 5,000 names, time per keystroke.

usage: run_bench.py BUILD_DIR [ROUNDS]     (BUILD_DIR holds bin/mediashelf_bench)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from mutagen.id3 import ID3, TALB, TCON, TIT2, TPE1, Encoding

HERE = os.path.dirname(os.path.abspath(__file__))
MUTAGEN_READER = r"""
import os, sys
from mutagen.id3 import ID3
n = 0
for root, _, files in os.walk(sys.argv[1]):
    for f in files:
        if f.endswith('.mp3'):
            t = ID3(os.path.join(root, f))
            _ = [str(t[k]) for k in ('TPE1', 'TALB', 'TCON') if k in t]
            n += 1
print(n)
"""


FILES = 1000


def make_tree(root, files=FILES, folders=50):
    base = os.path.join(root, "base.wav")
    mp3 = os.path.join(root, "base.mp3")
    subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", base, "synth", "0.2", "sine", "440"], check=True)
    subprocess.run(["lame", "--quiet", "-b", "32", base, mp3], check=True)
    phone = os.path.join(root, "phone")
    for i in range(files):
        d = os.path.join(phone, "f%03d" % (i % folders))
        os.makedirs(d, exist_ok=True)
        p = os.path.join(d, "track%05d.mp3" % i)
        shutil.copyfile(mp3, p)
        tag = ID3()
        tag.add(TIT2(encoding=Encoding.UTF16, text=["Title %d" % i]))
        tag.add(TPE1(encoding=Encoding.UTF16, text=["Artist %d" % (i % 300)]))
        tag.add(TALB(encoding=Encoding.UTF16, text=["Album %d" % (i % 500)]))
        tag.add(TCON(encoding=Encoding.UTF16, text=["Genre %d" % (i % 20)]))
        tag.save(p, v2_version=3)
    return phone


def timed(cmd, env=None):
    """Elapsed seconds, peak resident kB and the standard output of one run. The peak comes from
    GNU time: a child forked from this (large) interpreter would report the interpreter's peak."""
    with tempfile.TemporaryFile() as sink, tempfile.NamedTemporaryFile("r") as peak:
        start = time.monotonic()
        proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name] + cmd, stdout=sink,
                              stderr=subprocess.DEVNULL, env=env)
        elapsed = time.monotonic() - start
        if proc.returncode != 0:
            sys.exit("failed: %s" % " ".join(cmd))
        sink.seek(0)
        return elapsed, int(peak.read().split()[-1]), sink.read().decode()


def main():
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    bench = os.path.join(build, "bin", "mediashelf_bench")
    shm = "/dev/shm" if os.path.isdir("/dev/shm") else None
    root = tempfile.mkdtemp(prefix="mediashelf-bench-", dir=shm)
    try:
        phone = make_tree(root)
        app = os.path.join(root, "app")
        os.makedirs(os.path.join(app, "setup"))
        env = dict(os.environ, QARNEL_DATA_PATH=phone, KELVO_APP_WRITE_PATH=app, CARD1_MOUNT_PATH="",
                   CARD2_MOUNT_PATH="", PHONE_ROOT=root, QT_QPA_PLATFORM="offscreen")
        runners = {
            "mediashelf": [bench, "scan"],
            "exiftool": ["exiftool", "-r", "-fast", "-j", "-Artist", "-Album", "-Genre", phone],
            "mutagen": [sys.executable, "-c", MUTAGEN_READER, phone],
        }
        results = {k: ([], []) for k in runners}
        said = {}
        for _ in range(rounds):
            for name, cmd in runners.items():
                t, rss, out = timed(cmd, env)
                results[name][0].append(t)
                results[name][1].append(rss)
                said[name] = out.strip().splitlines()[-1] if out.strip() else ""
        print("mediashelf says:", said["mediashelf"], "| mutagen read", said["mutagen"], "files")
        records = int(said["mediashelf"].split()[3]) if said["mediashelf"] else 0
        if records != FILES or int(said["mutagen"] or 0) != FILES:
            sys.exit("not the same work: mediashelf recorded %d and mutagen read %s of %d files" %
                     (records, said["mutagen"], FILES))
        med = {k: (statistics.median(v[0]), statistics.median(v[1])) for k, v in results.items()}
        for k, (t, rss) in med.items():
            print("%-10s median %.3f s, peak %d kB" % (k, t, rss))
        for peer in ("exiftool", "mutagen"):
            print("ratio mediashelf / %s: time %.2f, peak memory %.2f" %
                  (peer, med["mediashelf"][0] / med[peer][0], med["mediashelf"][1] / med[peer][1]))
        _, _, out = timed([bench, "search", "5000"], env)
        print("search over 5,000 names:", out.strip())
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
