#!/usr/bin/python3
"""The posting-to-bid chart: one stacked bar per question (waiting for the next cycle, the
human-like pauses, the browser's own time, the engine's own time), from the CSV bench_posting
writes, as a PNG.

    bench/posting_chart.py CSV_FILE PNG_FILE
"""
import csv
import sys

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt  # noqa: E402

PARTS = [("cycle_ms", "waiting for the next cycle"), ("pauses_ms", "human-like pauses"),
         ("browser_ms", "browser's own time"), ("engine_ms", "engine's own time")]


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], newline="", encoding="utf-8") as handle:
        rows = list(csv.DictReader(handle))
    if not rows:
        print("no questions in " + sys.argv[1], file=sys.stderr)
        return 1
    rows.sort(key=lambda r: float(r["total_ms"]))
    figure, axes = plt.subplots(figsize=(10, 5))
    positions = range(len(rows))
    bottom = [0.0] * len(rows)
    for key, label in PARTS:
        seconds = [float(r[key]) / 1000 for r in rows]
        axes.bar(positions, seconds, bottom=bottom, label=label)
        bottom = [b + s for b, s in zip(bottom, seconds)]
    totals = {key: sum(float(r[key]) for r in rows) for key, _ in PARTS}
    whole = sum(float(r["total_ms"]) for r in rows)
    shares = ", ".join(f"{label} {totals[key] / whole * 100:.1f} %" for key, label in PARTS)
    axes.set_title(f"Posting to bid, {len(rows)} questions (sorted by total)\n{shares}",
                   fontsize=10)
    axes.set_xticks(list(positions), [r["question"] for r in rows], rotation=90, fontsize=7)
    axes.set_xlabel("question")
    axes.set_ylabel("seconds from posting to the bid's arrival")
    axes.legend()
    figure.tight_layout()
    figure.savefig(sys.argv[2], dpi=100)
    return 0


if __name__ == "__main__":
    sys.exit(main())
