#!/usr/bin/env python3
"""Prints one table of the benchmark figures with their aims beside them.

usage: figures.py DIR   where DIR holds NAME.json (Google Benchmark's JSON output) and NAME.log
(the program's console output) for each benchmark program NAME.
"""
import json
import os
import re
import sys

# (program, benchmark name pattern, figure, how to read it, aim as text, test of the value)
# A reader takes the benchmark entry and returns the value in the unit the figure names.
def seconds(entry):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[entry.get("time_unit", "ns")]
    return entry["real_time"] * scale


def counter(name):
    def read(e):
        return e[name] if name in e else None
    read.key = name
    return read


def mb_per_s(e):
    return e["bytes_per_second"] / 1e6 if "bytes_per_second" in e else None


AIMS = [
    ("bench_parser", r"^BM_ProcessData_", "map body -> records, MB/s per core", mb_per_s, ">= 50", lambda v: v >= 50),
    ("bench_database", r"^BM_InsertHalfStored", "inserts/s, one transaction, half duplicates",
     counter("inserts_per_s"), ">= 50,000", lambda v: v >= 50000),
    ("bench_database", r"^BM_SearchAll100k", "search over 100,000 rows, s", seconds, "", None),
    ("bench_table", r"^BM_WindowShowsStoredMerchants", "100,000 merchants shown, s", seconds, "<= 1.5",
     lambda v: v <= 1.5),
    ("bench_table", r"^BM_WindowShowsStoredMerchants", "resident memory of the first window, MB",
     counter("first_rss_MB"), "<= 300", lambda v: v <= 300),
    ("bench_table", r"^BM_ScrollTopToBottom", "scroll top to bottom, s", seconds, "", None),
    ("bench_catalogue", r"^BM_LoadAllLocationData", "whole catalogue loaded, s", seconds, "< 1", lambda v: v < 1),
    ("bench_catalogue", r"^BM_TreeView_FirstFill", "first fill of the tree, ms", lambda e: seconds(e) * 1e3, "< 100",
     lambda v: v < 100),
    ("bench_catalogue", r"^BM_AddTasks_10x2000", "10 keywords x 2000 places added, s", seconds, "< 2",
     lambda v: v < 2),
    ("bench_mapsearch", r"^BM_BodyToRecords", "20-result body -> records, ms", lambda e: seconds(e) * 1e3, "", None),
    ("bench_extractor", r"^BM_(ExtractContactInfo|ExtractAndSelectLinks)/(2[5-9]\d|300)$",
     "page -> contacts, MB/s per core (100-300 KB pages)", mb_per_s, ">= 20", lambda v: v >= 20),
    ("bench_mining", r"^BM_MiningThroughput/workers:(5|10)/sites:[3-9]\d\d",
     "sites/s against the latency bound (ratio)", counter("ratio"), ">= 0.8", lambda v: v >= 0.8),
    ("bench_export", r"^BM_ExportMerchants/100000", "100,000 merchants to XLSX, s", seconds, "<= 10",
     lambda v: v <= 10),
    ("bench_textexport", r"^BM_ExportText/(csv|json)/100000", "100,000 merchants to CSV or JSON, s", seconds,
     "<= 3", lambda v: v <= 3),
    ("bench_textexport", r"^BM_ExportText/(csv|json)/100000", "memory growth of a CSV or JSON export, MB",
     counter("export_growth_MB"), "<= 20", lambda v: v <= 20),
    ("bench_import", r"^BM_ImportIntoDatabase", "50,000 rows imported, s", seconds, "< 3", lambda v: v < 3),
    ("bench_areasplit", r"^BM_CrowdedCity/3000", "crowded city: places found by area split, %",
     counter("split_found_share"), ">= 95", lambda v: v >= 95),
    ("bench_areasplit", r"^BM_CrowdedCity/3000", "crowded city: searches against the ideal tiling (ratio)",
     counter("searches_over_ideal"), "<= 2", lambda v: v <= 2),
    ("bench_mapbrowsers", r"^BM_MapBrowsers/4", "4 map browsers against one, places/min (ratio)",
     counter("x_one"), ">= 3", lambda v: v >= 3),
    ("bench_mapbrowsers", r"^BM_MapBrowsers/", "every place stored once (1: yes)", counter("stored_once"), "= 1",
     lambda v: v == 1),
]

# Figures a program prints on its console rather than in its benchmark entries.
CONSOLE_AIMS = [
    ("bench_mapsearch", r"own work share: [\d.]+ % of this run; ([\d.]+) % at real pacing",
     "own work share of a fixture search run, % at real pacing", "< 5", lambda v: v < 5),
]

SKIP_COUNTERS = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads", "iterations",
                 "real_time", "cpu_time", "time_unit", "family_index", "per_family_instance_index",
                 "aggregate_name", "aggregate_unit", "label", "error_occurred", "error_message", "skipped",
                 "skip_message", "items_per_second", "bytes_per_second"}


def fmt(v):
    if isinstance(v, str):
        return v
    if v is None:
        return "-"
    a = abs(v)
    if a >= 10000:
        return f"{v:,.0f}"
    if a >= 100:
        return f"{v:.0f}"
    if a >= 1:
        return f"{v:.2f}"
    return f"{v:.3g}"


def main():
    folder = sys.argv[1]
    rows = []  # (program, benchmark, figure, value, aim, verdict)
    missing = []
    programs = sorted(f[:-5] for f in os.listdir(folder) if f.endswith(".json"))
    for log in sorted(f[:-4] for f in os.listdir(folder) if f.endswith(".log")):
        if log not in programs:
            missing.append(log)
    for prog in programs:
        try:
            with open(os.path.join(folder, prog + ".json"), encoding="utf-8") as f:
                data = json.load(f)
        except (OSError, ValueError) as e:
            missing.append(f"{prog} ({e})")
            continue
        for e in data.get("benchmarks", []):
            if e.get("run_type") == "aggregate" and e.get("aggregate_name") != "mean":
                continue
            name = e.get("name", "?")
            if e.get("error_occurred") or e.get("skipped"):
                rows.append((prog, name, "error: " + str(e.get("error_message") or e.get("skip_message")), None,
                             "", "FAILED"))
                continue
            aimed = [a for a in AIMS if a[0] == prog and re.search(a[1], name)]
            for _, _, figure, read, aim, test in aimed:
                v = read(e)
                verdict = "-" if test is None or v is None else ("meets" if test(v) else "MISSES")
                rows.append((prog, name, figure, v, aim, verdict))
            if not aimed:
                unit = e.get("time_unit", "ns")
                rows.append((prog, name, f"time per iteration, {unit}", e.get("real_time"), "", "-"))
            if mb_per_s(e) is not None and not any(a[3] is mb_per_s for a in aimed):
                rows.append((prog, name, "MB/s", mb_per_s(e), "", "-"))
            for k, v in e.items():
                if k not in SKIP_COUNTERS and isinstance(v, (int, float)) and not any(
                        getattr(a[3], "key", None) == k for a in aimed):
                    rows.append((prog, name, k, float(v), "", "-"))
        log_path = os.path.join(folder, prog + ".log")
        if os.path.exists(log_path):
            with open(log_path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for p, pattern, figure, aim, test in CONSOLE_AIMS:
                if p != prog:
                    continue
                m = re.search(pattern, text)
                v = float(m.group(1)) if m else None
                rows.append((prog, "(console)", figure, v, aim,
                             "not printed" if v is None else ("meets" if test(v) else "MISSES")))

    head = ("program", "benchmark", "figure", "value", "aim", "")
    widths = [max(len(str(r[i]) if i != 3 else fmt(r[3])) for r in rows + [head]) for i in range(6)]
    line = "  ".join("{:<%d}" % w if i != 3 else "{:>%d}" % w for i, w in enumerate(widths))
    print(line.format(*head))
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print(line.format(r[0], r[1], r[2], fmt(r[3]), r[4], r[5]))
    misses = sum(1 for r in rows if r[5] in ("MISSES", "FAILED", "not printed"))
    aims = sum(1 for r in rows if r[4])
    print(f"\n{aims} figures with an aim, {misses} missed or failed")
    for m in missing:
        print(f"no figures from {m}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
