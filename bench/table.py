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

# (work, peer): least ratio peer time / ostrel time.
RATIO_TARGETS = {
    ("json.find 1MiB", "simdjson"): 1.0,
    ("json.find 1MiB", "rapidjson"): 3.0,
    ("json.find 1MiB", "nlohmann"): 20.0,
    ("json.set 1MiB", "rapidjson"): 10.0,
    ("json.set 1MiB", "nlohmann"): 10.0,
    ("imf.header block parse", "http-parser"): 1.0,
    ("base64.encode 1MiB", "libb64"): 1.0,
    ("base64.encode 1MiB", "absl"): 1.0,
    ("base64.encode 1MiB", "openssl"): 1.0,
    ("base64.decode 1MiB", "libb64"): 1.0,
    ("base64.decode 1MiB", "absl"): 1.0,
    ("base64.decode 1MiB", "openssl"): 1.0,
    # at most 2x the time of std::string::push_back
    ("mstring.append 64MiB by byte", "std::string"): 0.5,
}
# work: least ostrel throughput in GB/s.
THROUGHPUT_TARGETS = {
    "json.compact 1MiB": 1.0,
    "json.pretty 1MiB": 1.0,
    "imf.multipart 1MiB sections": 2.0,
    "mstring.toHex 1MiB": 1.0,
    "mstring.fromHex 2MiB text": 1.0,
    "mstring.toCGI 1MiB": 1.0,
}
# Families whose ostrel time per byte must stay within this factor across sizes.
SCALING = {"json.find": 1.5, "json.set": 1.5}
SIZES = ["64KiB", "1MiB", "16MiB"]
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
    out.append("Scaling (ostrel CPU time per byte):")
    out.append("")
    out.append("| work | " + " | ".join(SIZES) + " | largest / smallest | target |")
    out.append("|---|" + "---|" * len(SIZES) + "---|---|")
    for family, limit in SCALING.items():
        per_byte = []
        cells = []
        for size in SIZES:
            run = works.get("%s %s" % (family, size), {}).get("ostrel")
            if run and not run.get("error_occurred") and run.get("bytes_per_second"):
                ns = 1e9 / run["bytes_per_second"]
                per_byte.append(ns)
                cells.append("%.3f ns" % ns)
            else:
                cells.append("-")
        spread = max(per_byte) / min(per_byte) if len(per_byte) == len(SIZES) else None
        status = verdict(spread <= limit) if spread is not None else "not run"
        out.append("| %s | %s | %s | <= %.1f: %s |" % (family, " | ".join(cells),
                                                      "%.2f" % spread if spread else "-", limit, status))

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
