#!/usr/bin/env python3
"""Prints the results of every benchmark run as one table."""
import json
import sys


def fmt(v):
    if isinstance(v, float):
        if v == 0:
            return "0"
        if abs(v) >= 1e6:
            return f"{v / 1e6:.2f}M"
        if abs(v) >= 1e3:
            return f"{v / 1e3:.2f}k"
        if abs(v) >= 1:
            return f"{v:.3g}"
        return f"{v:.3g}"
    return str(v)


rows = []
for path in sys.argv[1:]:
    with open(path) as f:
        data = json.load(f)
    for b in data.get("benchmarks", []):
        skip = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads",
                "iterations", "real_time", "cpu_time", "time_unit", "family_index",
                "per_family_instance_index", "aggregate_name", "label", "error_occurred",
                "error_message"}
        counters = ", ".join(f"{k}={fmt(v)}" for k, v in b.items() if k not in skip)
        if b.get("label"):
            counters = (counters + ", " if counters else "") + b["label"]
        time = f"{b['real_time']:.4g} {b['time_unit']}"
        rows.append((b["name"], time, counters))

w0 = max(len(r[0]) for r in rows)
w1 = max(len(r[1]) for r in rows)
print(f"| {'benchmark'.ljust(w0)} | {'time'.ljust(w1)} | figures |")
print(f"|{'-' * (w0 + 2)}|{'-' * (w1 + 2)}|---------|")
for name, time, counters in rows:
    print(f"| {name.ljust(w0)} | {time.ljust(w1)} | {counters} |")
