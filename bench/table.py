#!/usr/bin/env python3
"""Prints the comparison table from one run of ostrel-bench (--benchmark_format=json output).

Each case is named "<work>/<implementation>". For every piece of work the table gives ostrel's
figure, each peer's figure and the ratio peer time / ostrel time (above 1: ostrel is faster),
and checks the targets below. Figures are CPU time per operation (the median when the run had
repetitions) and throughput in GB/s (10^9 bytes per second).

Usage: table.py RESULTS.json
"""
import json
import sys

SIZES = ["64KiB", "1MiB", "16MiB"]

# (work, peer): least ratio peer time / ostrel time.
RATIO_TARGETS = {
    ("json.find 1MiB", "rapidjson"): 3.0,
    ("json.find 1MiB", "nlohmann"): 20.0,
    ("json.set 1MiB", "nlohmann"): 10.0,
    ("imf.header block parse", "http-parser"): 1.0,
    ("imf.header block parse", "picohttpparser"): 1.2,
    ("imf.multipart 1MiB sections", "memmem"): 0.95,
    ("imf.multipart 1MiB 64 parts", "memmem"): 0.95,
    ("http.request line + 15 fields", "picohttpparser"): 1.0,
    ("http.chunked 1MiB in place", "picohttpparser"): 1.0,
    ("base64.encode 1MiB", "libb64"): 1.0,
    ("base64.encode 1MiB", "absl"): 3.0,
    ("base64.encode 1MiB", "openssl"): 3.0,
    ("base64.decode 1MiB", "libb64"): 1.0,
    ("base64.decode 1MiB", "absl"): 3.0,
    ("base64.decode 1MiB", "openssl"): 3.0,
    # at most 1.3x the time of std::string::push_back, 1.1x the time of std::string::append
    ("mstring.append 64MiB by byte", "std::string"): 1 / 1.3,
    ("mstring.append 64MiB by 4KiB", "std::string"): 1 / 1.1,
}
for size in SIZES:
    RATIO_TARGETS[("json.find " + size, "simdjson")] = 1.2
    RATIO_TARGETS[("json.find middle " + size, "simdjson")] = 1.2
    RATIO_TARGETS[("json.find " + size + " indented", "simdjson")] = 1.2
    RATIO_TARGETS[("json.find middle " + size + " indented", "simdjson")] = 1.2
    RATIO_TARGETS[("json.set " + size, "rapidjson")] = 20.0
    RATIO_TARGETS[("json.compact " + size, "simdjson")] = 1.2
# work: least ostrel throughput in GB/s.
THROUGHPUT_TARGETS = {
    "json.find 1MiB indented": 2.0,
    "json.compact 1MiB": 1.0,
    "json.pretty 64KiB": 4.0,
    "json.pretty 1MiB": 4.0,
    "json.pretty 16MiB": 4.0,
    "imf.multipart 1MiB sections": 2.0,
    "imf.multipart 1MiB 64 parts": 2.0,
    "mstring.toHex 1MiB": 1.0,
    "mstring.fromHex 2MiB text": 1.0,
    "mstring.toCGI 1MiB": 1.0,
}
# Families whose ostrel time per byte at 16 MiB over that at 64 KiB may be at most this factor
# times the same ratio for memcpy.
SCALING = {"json.find": 1.3, "json.set": 1.3, "json.compact": 1.3}
# Runs of writes (the count in place of %d): the time of 100,000 at most this many times that of
# 10,000.
RUNS = {"json.append %d to one array": 12.0, "json.set %d new members": 12.0}
UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(path):
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for b in data["benchmarks"]:
        name = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") != "median":
                continue
            runs[name] = b  # the median wins over single repetitions
        elif name not in runs or runs[name].get("run_type") != "aggregate":
            runs.setdefault(name, b)
    return data["context"], runs


def machine_lines(context):
    cpus = context.get("num_cpus", 0)
    lines = ["Run on (%d X %.0f MHz CPU%s)" % (cpus, context.get("mhz_per_cpu", 0), " s" if cpus > 1 else "")]
    caches = context.get("caches", [])
    if caches:
        lines.append("CPU Caches:")
        for c in caches:
            size = c["size"]
            text = "%d KiB" % (size // 1024) if size < 1024 * 1024 else "%d MiB" % (size // (1024 * 1024))
            kind = {"Data": "Data ", "Instruction": "Instruction ", "Unified": ""}.get(c["type"], c["type"] + " ")
            share = " (x%d)" % (cpus // c["num_sharing"]) if c.get("num_sharing") else ""
            lines.append("  L%d %s%s%s" % (c["level"], kind, text, share))
    if context.get("load_avg"):
        lines.append("Load Average: " + ", ".join("%.2f" % v for v in context["load_avg"]))
    return lines


def seconds(run):
    return run["cpu_time"] * UNIT_NS[run.get("time_unit", "ns")] / 1e9


def figure(run):
    if run.get("error_occurred"):
        return "error: " + run.get("error_message", "")
    t = seconds(run)
    if t >= 1e-3:
        text = "%.2f ms" % (t * 1e3)
    elif t >= 1e-6:
        text = "%.2f us" % (t * 1e6)
    else:
        text = "%.1f ns" % (t * 1e9)
    if "bytes_per_second" in run:
        text += ", %.2f GB/s" % (run["bytes_per_second"] / 1e9)
    if "allocs" in run:
        text += ", %.2f allocs" % run["allocs"]
    return text


def verdict(ok):
    return "met" if ok else "MISSED"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    context, runs = load(sys.argv[1])
    works = {}
    for name, run in runs.items():
        work, _, impl = name.rpartition("/")
        works.setdefault(work, {})[impl] = run

    out = []
    out.extend(machine_lines(context))
    out.append("")
    out.append("| work | ostrel | peer | peer's figure | peer time / ostrel time | target |")
    out.append("|---|---|---|---|---|---|")
    for work, impls in works.items():
        if work.startswith("machine."):
            continue
        ours = impls.get("ostrel")
        ours_text = figure(ours) if ours else "-"
        peers = [(k, v) for k, v in impls.items() if k != "ostrel"]
        target = ""
        if work in THROUGHPUT_TARGETS and ours and not ours.get("error_occurred"):
            want = THROUGHPUT_TARGETS[work]
            target = ">= %.1f GB/s: %s" % (want, verdict(ours["bytes_per_second"] / 1e9 >= want))
        if not peers:
            out.append("| %s | %s | | | | %s |" % (work, ours_text, target))
            continue
        for i, (peer, run) in enumerate(peers):
            ratio = ""
            peer_target = target if i == 0 else ""
            if ours and not ours.get("error_occurred") and not run.get("error_occurred"):
                r = seconds(run) / seconds(ours)
                ratio = "%.2f" % r
                want = RATIO_TARGETS.get((work, peer))
                if want is not None:
                    peer_target = ">= %.2f: %s" % (want, verdict(r >= want))
            out.append("| %s | %s | %s | %s | %s | %s |" % (work if i == 0 else "", ours_text if i == 0 else "",
                                                            peer, figure(run), ratio, peer_target))

    out.append("")
    out.append("Scaling (CPU time per byte; the growth from 64 KiB to 16 MiB against memcpy's):")
    out.append("")
    out.append("| work | " + " | ".join(SIZES) + " | 16MiB / 64KiB | over memcpy's | target |")
    out.append("|---|" + "---|" * len(SIZES) + "---|---|---|")

    def per_byte_row(runs_by_size):
        cells, per_byte = [], {}
        for size in SIZES:
            run = runs_by_size.get(size)
            if run and not run.get("error_occurred") and run.get("bytes_per_second"):
                per_byte[size] = 1e9 / run["bytes_per_second"]
                cells.append("%.3f ns" % per_byte[size])
            else:
                cells.append("-")
        growth = per_byte[SIZES[-1]] / per_byte[SIZES[0]] if SIZES[0] in per_byte and SIZES[-1] in per_byte else None
        return cells, growth

    memcpy_cells, memcpy_growth = per_byte_row(
        {size: works.get("machine.memcpy %s" % size, {}).get("libc") for size in SIZES})
    out.append("| memcpy | %s | %s | 1.00 | |" % (" | ".join(memcpy_cells),
                                                  "%.2f" % memcpy_growth if memcpy_growth else "-"))
    for family, limit in SCALING.items():
        cells, growth = per_byte_row(
            {size: works.get("%s %s" % (family, size), {}).get("ostrel") for size in SIZES})
        relative = growth / memcpy_growth if growth and memcpy_growth else None
        status = verdict(relative <= limit) if relative is not None else "not run"
        out.append("| %s | %s | %s | %s | <= %.1f: %s |" % (
            family, " | ".join(cells), "%.2f" % growth if growth else "-",
            "%.2f" % relative if relative else "-", limit, status))

    out.append("")
    out.append("Runs of writes to one container (100,000 writes against 10,000):")
    out.append("")
    out.append("| work | 10,000 | 100,000 | 100,000 / 10,000 | target |")
    out.append("|---|---|---|---|---|")
    for family, limit in RUNS.items():
        small = works.get(family % 10000, {}).get("ostrel")
        large = works.get(family % 100000, {}).get("ostrel")
        if not small or not large or small.get("error_occurred") or large.get("error_occurred"):
            out.append("| %s | - | - | - | <= %.0f: not run |" % ((family % 0).replace(" 0 ", " N "), limit))
            continue
        growth = seconds(large) / seconds(small)
        out.append("| %s | %s | %s | %.2f | <= %.0f: %s |" % (
            (family % 0).replace(" 0 ", " N "), figure(small), figure(large), growth, limit,
            verdict(growth <= limit)))

    out.append("")
    out.append("Machine reference (same sizes as the JSON documents):")
    out.append("")
    out.append("| work | " + " | ".join(SIZES) + " |")
    out.append("|---|" + "---|" * len(SIZES))
    for family in ("machine.memcpy", "machine.memchr"):
        cells = []
        for size in SIZES:
            run = works.get("%s %s" % (family, size), {}).get("libc")
            cells.append("%.2f GB/s" % (run["bytes_per_second"] / 1e9) if run and "bytes_per_second" in run else "-")
        out.append("| %s | %s |" % (family.split(".", 1)[1], " | ".join(cells)))
    print("\n".join(out))


if __name__ == "__main__":
    main()
